/*
 * Answers the program's small platform questions through Qt: modifier and lock keys, screen
 * resolution, dates in the user's locale, fonts and sounds. InstallQtServices registers one
 * long-lived object for each service interface, while ToQFont stands apart as a plain conversion.
 * Typed dates run through a series of formats until one fits. Sounds are parsed from WAVE
 * resources on first use, cached by id and streamed through one sink at a time.
 */
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QUrl>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#ifdef ORV_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QPointer>
#endif

KeyModifiers CQtKeyboardState::Modifiers()
{
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::AltModifier)};
}

bool CQtKeyboardState::Locks(LockKeys& locks)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // This waits for the X server's answer. The reply belongs to the caller, so the mask is copied
    // out before the reply is freed.
    xcb_get_keyboard_control_reply_t* reply =
        xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
    if (!reply)
        return false;
    // The keymaps name the first three indicators Caps Lock, Num Lock and
    // Scroll Lock; the core request needs no keyboard extension.
    const uint32_t leds = reply->led_mask;
    std::free(reply);
    // A mask of 3 sets the first two locks and clears the third.
    locks = {(leds & 1u) != 0, (leds & 2u) != 0, (leds & 4u) != 0};
    return true;
}

int CQtDisplayInfo::VerticalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int dpi = int(std::lround(screen->logicalDotsPerInchY()));
    // The result is at least 1, so a caller can divide by it.
    return dpi > 0 ? dpi : 96;
}

std::string CQtLocaleDates::FormatDate(const CalendarDate& date, bool longForm)
{
    const QDate d(date.year, date.month, date.day);
    return QLocale().toString(d, longForm ? QLocale::LongFormat : QLocale::ShortFormat).toStdString();
}

// Tries the short form with a four-digit year, then the bare numbers in the short form's order,
// then the short form as it is, and last the long form. A short form that has no two-digit year
// skips the first two.
bool CQtLocaleDates::ParseDate(const std::string& text, CalendarDate& date)
{
    const QLocale locale;
    const QString input = QString::fromStdString(text).trimmed();
    const QString shortForm = locale.dateFormat(QLocale::ShortFormat);
    QDate d;
    bool twoDigitYear = false;
    if (shortForm.contains(QLatin1String("yy")) && !shortForm.contains(QLatin1String("yyyy"))) {
        // Accept a full year where the short form shows two digits.
        QString fullYear = shortForm;
        // "M/d/yy" becomes "M/d/yyyy", so 5/3/2024 is read here with its century as typed.
        fullYear.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        d = locale.toDate(input, fullYear);
        if (!d.isValid()) {
            // Numbers in the short form's order: Qt would read two digits
            // as 19xx, and 2/29/00 then as no date at all.
            char order[3] = {};
            // Each run of a letter is taken once: "dd.MM.yy" gives d, m, y. The month is stored as
            // a small m, so the comparison with the previous entry has to translate M as well.
            int found = 0;
            for (const QChar c : shortForm)
                if ((c == u'd' || c == u'M' || c == u'y') && found < 3 &&
                    (found == 0 || order[found - 1] != (c == u'M' ? 'm' : char(c.unicode()))))
                    order[found++] = c == u'M' ? 'm' : char(c.unicode());
            if (found == 3 && ParseShortDateNumbers(input.toStdString(), order, date))
                return true;
            d = locale.toDate(input, shortForm);
            twoDigitYear = d.isValid();
        }
    } else {
        d = locale.toDate(input, shortForm);
    }
    if (!d.isValid())
        d = locale.toDate(input, QLocale::LongFormat);
    if (!d.isValid())
        return false;
    int year = d.year();
    // Only the last two digits count here: a year read as 1924 is reduced to 24, and
    // ExpandTwoDigitYear chooses the century.
    if (twoDigitYear)
        year = ExpandTwoDigitYear(year % 100);
    date = {year, d.month(), d.day()};
    // Checks the final year, which may differ from the one Qt accepted. The date is already
    // written by now, so callers must go by the return value.
    return IsValidCalendarDate(date);
}

void CQtLocaleDates::NumericOrder(char order[3])
{
    const QString shortForm = QLocale().dateFormat(QLocale::ShortFormat);
    char found[3] = {};
    int count = 0;
    for (const QChar c : shortForm) {
        const char field = c == u'd' ? 'd' : c == u'M' ? 'm' : c == u'y' ? 'y' : 0;
        // A field counts where it first appears, so "yyyy-MM-dd" gives y, m, d.
        if (field && std::find(found, found + count, field) == found + count && count < 3)
            found[count++] = field;
    }
    // A month by its name says nothing of the order of numbers.
    if (count == 3 && !shortForm.contains(QLatin1String("MMM")))
        std::copy(found, found + 3, order);
    else
        ILocaleDates::NumericOrder(order);
}

char CQtLocaleDates::DecimalMark()
{
    // Any mark other than a comma is answered as a point.
    return QLocale().decimalPoint() == QLatin1String(",") ? ',' : '.';
}

#ifdef ORV_HAVE_QT_MULTIMEDIA
namespace {

// A parsed sound: the raw samples and the format a sink needs to play them.
struct CWave {
    QAudioFormat format;
    QByteArray pcm;
};

// Starts from the last byte, which is the highest: 44 AC 00 00 in hex gives 0xAC44, or 44100. The
// cast keeps bytes above 127 from being sign-extended. The caller must ensure that n bytes are
// there, and n may be at most 4.
uint32_t LittleEndian(const char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

// Plain PCM RIFF WAVE, 8 or 16 bits; anything else is refused.
bool ReadWave(const QByteArray& file, CWave& wave)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return false;
    qsizetype pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const qsizetype size = LittleEndian(file.constData() + pos + 4, 4);
        pos += 8;
        // A chunk that claims more than the rest of the file is refused, which keeps the reads of
        // its body within bounds.
        if (size > file.size() - pos)
            return false;
        const char* body = file.constData() + pos;
        // The fields read below end at byte 16, hence the minimum size.
        if (id == "fmt " && size >= 16) {
            const uint32_t tag = LittleEndian(body, 2);
            const int channels = int(LittleEndian(body + 2, 2));
            const int rate = int(LittleEndian(body + 4, 4));
            const int bits = int(LittleEndian(body + 14, 2));
            if (tag != 1 || channels < 1 || channels > 2 || rate <= 0 || (bits != 8 && bits != 16))
                return false;
            wave.format.setChannelCount(channels);
            wave.format.setSampleRate(rate);
            wave.format.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // Reached only after a format chunk, so samples never come without their format. The
            // first such data chunk ends the search.
            wave.pcm = file.mid(pos, size);
            return !wave.pcm.isEmpty();
        }
        // RIFF pads chunks to an even length: a size of 5 moves on by 6.
        pos += size + (size & 1);
    }
    return false;
}

}  // namespace
#endif

struct CQtSoundService::Effects {
#ifdef ORV_HAVE_QT_MULTIMEDIA
    // Filled on first play and kept as long as the service; a file that fails to parse is not
    // stored.
    std::map<uint32_t, CWave> waves;
    // Becomes null by itself when the sink is deleted after playing, so it can be tested or
    // deleted at any time.
    QPointer<QAudioSink> playing;
#endif
};

CQtSoundService::CQtSoundService() : m_effects(std::make_unique<Effects>()) {}

CQtSoundService::~CQtSoundService()
{
#ifdef ORV_HAVE_QT_MULTIMEDIA
    delete m_effects->playing.data();
#endif
}

void CQtSoundService::PlayExclamation()
{
    QApplication::beep();
}

void CQtSoundService::PlayResource(uint32_t resourceId)
{
    const QString path = QStringLiteral(":/orvantile/sounds/%1.wav").arg(resourceId);
    // An id without a sound file stays silent, while a format the device cannot play gives a beep.
    if (!QFile::exists(path))
        return;
#ifdef ORV_HAVE_QT_MULTIMEDIA
    auto it = m_effects->waves.find(resourceId);
    if (it == m_effects->waves.end()) {
        QFile file(path);
        CWave wave;
        if (!file.open(QIODevice::ReadOnly) || !ReadWave(file.readAll(), wave))
            return;
        it = m_effects->waves.emplace(resourceId, std::move(wave)).first;
    }
    const CWave& wave = it->second;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(wave.format)) {
        QApplication::beep();
        return;
    }
    // The sink streams from the audio system's side; start() returns at
    // once. A sound still playing gives way to the new one.
    if (QAudioSink* old = m_effects->playing.data()) {
        // Disconnected first, so that stopping the old sink during its deletion does not run the
        // handler below on it.
        old->disconnect();
        delete old;
    }
    auto* sink = new QAudioSink(device, wave.format);
    // The sink reads from this buffer while it plays; as the sink's child, the buffer lives
    // exactly as long as needed.
    auto* buffer = new QBuffer(sink);
    buffer->setData(wave.pcm);
    buffer->open(QIODevice::ReadOnly);
    // Idle means that the buffer has run out. The sink is itself sending this signal, so its
    // deletion is left to the event loop.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            sink->deleteLater();
    });
    m_effects->playing = sink;
    sink->start(buffer);
#else
    QApplication::beep();
#endif
}

QFont ToQFont(const CFontSpec& spec)
{
    // The static initialiser registers the substitutions once, at the first call.
    static const bool substitutesSet = [] {
        QFont::insertSubstitution(QStringLiteral("Helv"), QStringLiteral("sans-serif"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("sans-serif"));
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("serif"));
        return true;
    }();
    (void)substitutesSet;

    QFont font;
    if (spec.face == "System") {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else {
        font.setFamily(QString::fromStdString(spec.face));
        if (spec.face == "Times New Roman")
            font.setStyleHint(QFont::Serif);
        else if (spec.face == "Helv" || spec.face == "MS Sans Serif")
            font.setStyleHint(QFont::SansSerif);
    }
    // The sign is dropped, so -13 and 13 both give 13 pixels. A height of 0 keeps the font's own
    // size, as a pixel size must be positive.
    if (spec.height != 0)
        font.setPixelSize(std::abs(spec.height));
    // Qt takes weights from 1 to 1000, so a stored 0 becomes 1.
    font.setWeight(QFont::Weight(std::clamp(spec.weight, 1, 1000)));
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    return font;
}

// The setters receive plain pointers, so the objects are static and outlive this call.
void InstallQtServices()
{
    static CQtKeyboardState keyboard;
    static CQtDisplayInfo display;
    static CQtLocaleDates dates;
    static CQtSoundService* sound = new CQtSoundService;  // outlives the application object's end
    SetKeyboardState(&keyboard);
    SetDisplayInfo(&display);
    SetLocaleDates(&dates);
    SetSoundService(sound);
}
