// The texts of a person: field texts by id, the detail section and the
// statistics as plain text, report items and HTML.
#include "model/User.h"

#include <cstdio>

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "store/DBRecordList.h"

namespace {

const char kNL[] = "\r\n";

// Works on a copy, so the stored address or notes keep their own line ends.
std::string WithCRLF(std::string text)
{
    ConvertCRToCRLF(text);
    return text;
}

std::string Percent(uint32_t count, uint32_t total)
{
    // The product is taken in 64 bits because count * 100 overflows 32 bits from 42,949,673 on.
    // The division drops the fraction, so 2 of 3 gives "2 (66%)", and a total of 0 gives 0%
    // instead of a division by zero.
    const uint32_t percent = total < 1 ? 0 : uint32_t(uint64_t(count) * 100 / total);
    char text[40];
    std::snprintf(text, sizeof text, "%d (%d%%)", int(count), int(percent));
    return text;
}

std::string Hours(double hours)
{
    return HoursToString(hours) + " hrs";
}

std::string LastLoginText(uint32_t seconds)
{
    // Here 0 stands for no login, unlike the date found below, where kDateNotSet does.
    if (seconds == 0)
        return "Never";
    std::string date;
    std::string time;
    FormatDate(seconds, false, date);
    FormatTime(seconds, false, time);
    return date + " at " + time;
}

std::string LastFoundText(uint32_t seconds)
{
    // GetStatistics sets lastFound to 0xFFFFFFFF when the person has no dated defect; this test
    // relies on kDateNotSet being that value.
    if (seconds == kDateNotSet)
        return "Never";
    std::string date;
    FormatDate(seconds, false, date);
    return date;
}

std::string NoteLine(uint32_t total)
{
    char text[120];
    // The doubled %% prints a single percent sign, so the finished text must not serve as a format
    // string again.
    std::snprintf(text, sizeof text, "Note: Percentages represent %% of total defects (%d) in the project file.",
                  int(total));
    return text;
}

// Label, value and x of one statistics cell.
struct StatCell {
    // Points at a string literal from StatisticsRows, so nobody frees it.
    const char* label;
    std::string value;
};

// The statistics rows shared by the three detail forms: each row has one
// or two cells; the second (at 6000 on the page) shares the row.
std::vector<std::vector<StatCell>> StatisticsRows(const UserStatistics& s, bool customer, bool multiUser)
{
    const uint32_t t = s.totalDefects;
    std::vector<std::vector<StatCell>> rows;
    // A customer's one row is also the last row, which WriteStatisticsText and DrawDetail space
    // differently for customers.
    if (customer) {
        rows.push_back({{"Defects reported by customer: ", Percent(s.reported, t)},
                        {"Last reported a defect: ", LastFoundText(s.lastFound)}});
        return rows;
    }
    // The login row is present only in a multi-user project, so a user has seven rows there and
    // six otherwise.
    if (multiUser)
        rows.push_back({{"Last logged in: ", LastLoginText(s.lastLogin)}});
    rows.push_back({{"Defects reported by user: ", Percent(s.reported, t)},
                    {"Last reported a defect: ", LastFoundText(s.lastFound)}});
    rows.push_back({{"Defects currently assigned to user: ", Percent(s.assigned, t)}});
    rows.push_back({{"Defects fixed by user: ", Percent(s.fixed, t)},
                    {"Time user spent fixing defects: ", Hours(s.hoursFixing)}});
    rows.push_back({{"Defects verified by user: ", Percent(s.verified, t)}});
    rows.push_back({{"Defects closed by user: ", Percent(s.closed, t)}});
    rows.push_back({{"Defects re-opened by user: ", Percent(s.reopened, t)}});
    return rows;
}

// "Label: " without its blank, for the HTML cells.
std::string HtmlLabel(const char* label)
{
    // The HTML cell puts its own blank after the bold label, so "Last reported a defect: " loses
    // its trailing one here.
    std::string text = label;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

UserStatisticsTexts FormatUserStatistics(const UserStatistics& stats)
{
    // The texts are matched to the result by position alone, and all are strings, so a swapped
    // pair would still compile and show under the wrong heading.
    const uint32_t total = stats.totalDefects;
    return {LastLoginText(stats.lastLogin),      Percent(stats.reported, total), Percent(stats.assigned, total),
            Percent(stats.fixed, total),         Percent(stats.verified, total), Percent(stats.closed, total),
            Percent(stats.reopened, total),      LastFoundText(stats.lastFound), Hours(stats.hoursFixing)};
}


std::string CUser::PhoneTypeName(int index) const
{
    const uint32_t type = GetPhoneType(index);
    std::string text;
    // A type outside 1 to 5 has no name and gives an empty text; callers that add ": " then show
    // just the colon before the number.
    if (type >= 1 && type <= 5)
        LoadIndexedString(text, kPhoneTypeStringBase, uint16_t(type));
    return text;
}

std::string CUser::EmailTypeName() const
{
    std::string text;
    // Types outside 1 to 8 give an empty name, as with the phone types.
    if (m_emailType >= 1 && m_emailType <= 8)
        LoadIndexedString(text, kEmailTypeStringBase, m_emailType);
    return text;
}

std::string CUser::BetaSiteText() const
{
    return TableText(m_betaSite ? kStringYes : kStringNo);
}

std::string CUser::AddressOneLine() const
{
    std::string text = m_address;
    // Each line end character is replaced by itself: a lone CR gives "a;b", a CR LF pair "a;;b".
    std::replace(text.begin(), text.end(), '\r', ';');
    std::replace(text.begin(), text.end(), '\n', ';');
    return text;
}

bool CUser::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    // Cleared before the switch, so an unknown field returns false with an empty text.
    text.clear();
    switch (field) {
    case kFieldName:
        GetDisplayName(text);
        return true;
    case kFieldGroup:
        GetUserGroupName(text);
        return true;
    case kFieldPhone1:
    case kFieldPhone2: {
        // The two phone ids must be adjacent: their difference is the 0-based index into m_phones.
        const int index = field - kFieldPhone1;
        text = PhoneTypeName(index) + ": " + m_phones[size_t(index)].number;
        return true;
    }
    case kFieldCompany:
        text = m_company;
        return true;
    case kFieldAddress:
        text = AddressOneLine();
        return true;
    case kFieldBetaSite:
        text = BetaSiteText();
        return true;
    case kFieldEmailType:
        text = EmailTypeName();
        return true;
    case kFieldEmailAddress:
        text = m_email;
        return true;
    case kFieldReported:
    case kFieldAssigned: {
        // Each call walks the project's defects again. Code that needs these figures for many
        // persons does better with CUserTable::GetCounts while counts are held.
        UserStatistics stats;
        GetStatistics(stats);
        text = std::to_string(field == kFieldReported ? stats.reported : stats.assigned);
        return true;
    }
    default:
        return false;
    }
}

void CUser::WriteStatisticsText(CFile& file, const UserStatistics& stats, bool multiUser) const
{
    PutText(file, "Statistics: ");
    PutText(file, kNL);
    const auto rows = StatisticsRows(stats, IsCustomer(), multiUser);
    // Cells that share a row on the page go on separate lines here, each ended by its own line
    // end.
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            PutText(file, rows[r][c].label);
            PutText(file, rows[r][c].value);
            // The customer's last row has no line end of its own.
            if (!(IsCustomer() && r + 1 == rows.size() && c + 1 == rows[r].size()))
                PutText(file, kNL);
        }
    }
    // For a customer this ends the last statistics line; for a user, whose last line is already
    // ended, it makes a blank line.
    PutText(file, kNL);
}

void CUser::WriteDetailText(CFile& file) const
{
    CDBDocBase* doc = Doc();
    // Without a document the person is shown as in a single-user project: no login and no last
    // login row.
    const bool multiUser = doc && doc->IsMultiUser();
    std::string text;

    GetDisplayName(text);
    PutText(file, "Name: ");
    PutText(file, text);
    PutText(file, kNL);
    if (!IsCustomer()) {
        GetUserGroupName(text);
        PutText(file, "User Group: ");
        PutText(file, text);
        PutText(file, kNL);
        if (multiUser) {
            PutText(file, "Login: ");
            PutText(file, m_login);
            PutText(file, kNL);
        }
    } else {
        PutText(file, "Company: ");
        PutText(file, m_company);
        PutText(file, kNL);
        PutText(file, "Beta Site: ");
        PutText(file, BetaSiteText());
        PutText(file, kNL);
        PutText(file, "Address: ");
        PutText(file, kNL);
        if (!m_address.empty())
            PutText(file, WithCRLF(m_address));
    }
    // Ends the last line of a customer's address, which is written without a line end of its own.
    // After a user's lines, or an empty address, it leaves a blank line instead.
    PutText(file, kNL);

    for (int i = 0; i < kPhoneCount; ++i) {
        PutText(file, PhoneTypeName(i) + ": ");
        PutText(file, m_phones[size_t(i)].number);
        PutText(file, kNL);
    }
    PutText(file, "e-mail: ");
    PutText(file, EmailTypeName());
    PutText(file, " - ");
    PutText(file, m_email);
    PutText(file, kNL);

    PutText(file, "Notes: ");
    PutText(file, kNL);
    if (m_notes.GetLength() > 0)
        PutText(file, WithCRLF(m_notes.GetString()));
    // Ends the last line of the notes, or leaves a blank line when there are none.
    PutText(file, kNL);

    PutText(file, "Computer Configuration: ");
    PutText(file, kNL);
    // m_config is used without a check here and in the other two detail forms, so a person must
    // hold a configuration before any of them runs.
    m_config->WriteDetailText(file);
    PutText(file, kNL);

    // Taken once, so the percentages and the total in the closing note come from the same count.
    UserStatistics stats;
    GetStatistics(stats);
    WriteStatisticsText(file, stats, multiUser);
    PutText(file, NoteLine(stats.totalDefects));
    PutText(file, kNL);
}

// Adds the person's section to items from y downward and moves y past it, so that the caller can
// go on below. A line's items all take the current y, and y is raised only once the line is
// complete.
void CUser::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    constexpr uint16_t kLabel = CPageContext::kStyleLabel;
    constexpr uint16_t kValue = CPageContext::kStyleValue;
    const uint16_t h = page.GetLineHeight();
    CDBDocBase* doc = Doc();
    const bool multiUser = doc && doc->IsMultiUser();
    // The helpers capture y by reference, so each item lands on the line reached at the time of
    // the call, not at the line where the helper was defined.
    auto styled = [&](const std::string& text, int32_t x, uint16_t style) {
        page.AddTextItem(items, text, style, x, y, h);
    };
    auto label = [&](const std::string& text, int32_t x) { styled(text, x, kLabel); };
    // The x is relative to the item added just before, so a value must directly follow its label.
    auto value = [&](const std::string& text) { page.AddTextItem(items, text, kValue, kAfter, y, h); };
    // A rule takes up a line of its own, so it advances y itself, unlike the text helpers.
    auto rule = [&] {
        page.AddRuleItem(items, 1, y, h);
        y += h;
    };
    std::string text;

    GetDisplayName(text);
    label("Name: ", 0);
    value(text);
    y += h;

    if (!IsCustomer()) {
        GetUserGroupName(text);
        label("User Group: ", 0);
        value(text);
        if (multiUser) {
            label("Login: ", 240);
            value(m_login);
        }
        y += h;
        rule();
    } else {
        // The wider of the two labels sets a common x, which lines up the company and the address
        // below it. The widths are measured in the label style because that is how the labels are
        // drawn.
        const int32_t column = std::max(page.GetTextWidth("Address: ", CPageContext::kStyleLabel),
                                          page.GetTextWidth("Company: ", CPageContext::kStyleLabel));
        label("Company: ", 0);
        // An empty company adds no item. The beta site label has a fixed x, so it does not shift
        // when this item is left out.
        if (!m_company.empty())
            page.AddTextItem(items, m_company, kValue, column, y, h);
        label("Beta Site: ", 4800);
        value(BetaSiteText());
        y += h;
        label("Address: ", 0);
        if (!m_address.empty())
            page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(m_address.c_str()), true, kValue, column,
                                       y, h);
        y += h;
    }

    for (int i = 0; i < kPhoneCount; ++i) {
        // The phones share one line: the first starts at 0, any later one at 4800, and y moves on
        // only after the loop.
        label(PhoneTypeName(i) + ": ", i == 0 ? 0 : 4800);
        if (!m_phones[size_t(i)].number.empty())
            value(m_phones[size_t(i)].number);
    }
    y += h;

    label("e-mail: ", 0);
    value(EmailTypeName() + " - " + m_email);
    y += h;
    rule();

    label("Notes: ", 0);
    y += h;
    if (m_notes.GetLength() > 0) {
        // The page takes over a new CLongText built from the notes, so the person's m_notes stays
        // its own.
        page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(m_notes), true, kValue, 0, y, h);
        y += h;
    }
    rule();

    styled("Computer Configuration: ", 0, CPageContext::kStyleHeading);
    y += h;
    m_config->DrawDetail(page, items, y);
    rule();

    UserStatistics stats;
    GetStatistics(stats);
    styled("Statistics: ", 0, CPageContext::kStyleHeading);
    y += h;
    const auto rows = StatisticsRows(stats, IsCustomer(), multiUser);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            label(rows[r][c].label, c == 0 ? 0 : 6000);
            value(rows[r][c].value);
        }
        // The last row leaves extra room before the note: 3 lines for a customer, 2 for a user. A
        // user in a single-user project has six rows, so y moves by 5 * 1 + 2 = 7 line heights.
        const int32_t lines = r + 1 < rows.size() ? 1 : (IsCustomer() ? 3 : 2);
        y += lines * h;
    }
    styled(NoteLine(stats.totalDefects), 0, CPageContext::kStyleNote);
    y += h;
}

void CUser::WriteDetailHtml(CFile& file) const
{
    CDBDocBase* doc = Doc();
    const bool multiUser = doc && doc->IsMultiUser();
    // Wraps ready markup and escapes nothing, so texts from the project must be escaped before
    // they get here.
    auto row = [&](const std::string& cells) { PutText(file, "<TR BGCOLOR=#FFFFFF>" + cells + "</TR>\n"); };
    // Only the value is escaped. The label goes in as markup, so a label not fixed in the code,
    // such as a phone type name, has to be escaped by the caller.
    auto cell = [](const char* attributes, const std::string& label, const std::string& value) {
        return std::string("<TD") + attributes + "><B>" + label + "</B> " + HtmlEscaped(value) + "</TD>";
    };
    std::string text;

    PutText(file, "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n");
    GetDisplayName(text);
    row(cell(" COLSPAN=2", "Name:", text));
    if (!IsCustomer()) {
        // The table is two columns wide: a row has either two plain cells or one with COLSPAN=2.
        // Without a login cell the group must therefore span both.
        GetUserGroupName(text);
        if (multiUser)
            row(cell("", "User Group:", text) + cell("", "Login:", m_login));
        else
            row(cell(" COLSPAN=2", "User Group:", text));
    } else {
        row(cell("", "Company:", m_company) + cell("", "Beta Site:", BetaSiteText()));
        row(cell(" COLSPAN=2", "Address:", m_address));
    }
    // Names phones 0 and 1 directly, where the text and page forms loop to kPhoneCount; a change
    // to that count does not reach this row.
    row(cell("", HtmlEscaped(PhoneTypeName(0)) + ":", m_phones[0].number) +
        cell("", HtmlEscaped(PhoneTypeName(1)) + ":", m_phones[1].number));
    row(cell(" COLSPAN=2", "e-mail:", EmailTypeName() + " - " + m_email));
    // The &nbsp; filler for empty notes bypasses HtmlEscaped, which would turn it into visible
    // text.
    row("<TD COLSPAN=2><HR><BR><B>Notes:</B>" +
        (m_notes.GetLength() > 0 ? HtmlEscaped(m_notes.GetString()) : std::string("&nbsp;")) + "</TD>");

    PutText(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER COLSPAN=2><HR><BR>--- Computer Configuration ---</TD></TR>");
    // This cell stays open while the configuration writes straight to the file, which the row
    // helper cannot do because it needs the whole cell as a string. The closing tags below must
    // follow that call.
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=LEFT VALIGN=TOP COLSPAN=2>");
    m_config->WriteDetailHtml(file);
    PutText(file, "</TD></TR>\n");

    UserStatistics stats;
    GetStatistics(stats);
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER COLSPAN=2><HR><BR>--- Statistics ---</TD></TR>");
    for (const auto& cells : StatisticsRows(stats, IsCustomer(), multiUser)) {
        std::string line;
        // A customer's two cells stand on rows of their own.
        const bool split = IsCustomer() || cells.size() == 1;
        // A customer's cells are each written at once as a full-width row, while a user's are
        // collected in line and written together as one row after the loop.
        for (const StatCell& c : cells) {
            std::string one = cell(split ? " COLSPAN=2" : "", HtmlLabel(c.label), c.value);
            if (IsCustomer())
                row(one);
            else
                line += one;
        }
        // A customer's line is still empty at this point, and writing it would add an empty table
        // row.
        if (!IsCustomer())
            row(line);
    }
    row("<TD COLSPAN=2><CENTER><I>" + HtmlEscaped(NoteLine(stats.totalDefects)) + "</I></CENTER></TD>");
    PutText(file, "</TABLE>\n");
}
