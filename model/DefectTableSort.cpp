// The defect table's sort by precomputed keys. Comparing through
// CompareField looks persons and list values up and builds display names
// on every comparison; here every defect's key is made once per sort, and
// the comparisons work on numbers and folded texts. The order is the one
// the comparison gives, ties included.
#include "model/DefectTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserGroup.h"

namespace {

constexpr int64_t kMissing = std::numeric_limits<int64_t>::min();

// A copy that compares bytewise the way CompareStrings compares the text:
// cut at the first NUL, A-Z folded to a-z.
std::string FoldedKey(const std::string& text)
{
    std::string key(text.c_str());
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

// The first eight bytes as a number in the same order as the texts; equal
// numbers leave the decision to the whole texts.
int64_t PrefixKey(std::string_view key)
{
    uint64_t value = 0;
    if (key.size() >= 8) {
        std::memcpy(&value, key.data(), 8);
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap64(value);
    } else {
        for (size_t i = 0; i < 8; ++i)
            value = (value << 8) | (i < key.size() ? uint8_t(key[i]) : 0u);
    }
    return int64_t(value ^ (uint64_t(1) << 63));
}

// In the order of CompareDoubles; false for a NaN, which has no place.
bool DoubleKey(double value, int64_t& key)
{
    if (std::isnan(value))
        return false;
    if (value == 0.0)
        value = 0.0;  // -0 equals 0
    uint64_t bits = std::bit_cast<uint64_t>(value);
    bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
    key = int64_t(bits ^ (uint64_t(1) << 63));
    return true;
}

// The defects lie apart in memory: asking for the next ones early hides
// most of the wait for them. Each pass asks only for the lines it reads
// (a defect spans about eleven), so more defects fit in flight.
constexpr size_t kPrefetchAhead = 12;
constexpr size_t kNoOffset = ~size_t(0);

// The lines of [offset, offset + size), or of the whole defect without an
// offset.
void PrefetchDefect(const void* defect, size_t offset, size_t size)
{
    if (offset == kNoOffset) {
        offset = 0;
        size = sizeof(CDefect);
    }
    const uintptr_t from = reinterpret_cast<uintptr_t>(defect) + offset;
    for (uintptr_t line = from & ~uintptr_t(63); line < from + size; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// The head of the object: its type and the record id lie in its first 40
// bytes.
constexpr size_t kHeadBytes = 40;

template <typename T>
void PrefetchAhead(const std::vector<T*>& items, size_t i, size_t offset = 0, size_t size = kHeadBytes)
{
    if (i + kPrefetchAhead < items.size())
        PrefetchDefect(items[i + kPrefetchAhead], offset, size);
}

int Order(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// One sort field's key of every defect, by position in the list.
struct KeyColumn {
    std::vector<int64_t> keys;
    // For text fields: the folded texts, which decide when the prefixes tie,
    // one after the other in one block, each ending at its ends[i].
    std::unique_ptr<char[]> pool;
    std::vector<uint32_t> ends;
    std::vector<int64_t> nextKeys;  // bytes 8 to 15 of the texts
    bool text = false;

    std::string_view Text(size_t i) const
    {
        const uint32_t start = i ? ends[i - 1] : 0;
        return std::string_view(pool.get() + start, ends[i] - start);
    }
};

// Record ids to small slot numbers, for the fields that refer to other
// records: each referred record is looked up once.
class CSlotMap {
public:
    uint32_t SlotOf(uint32_t id)
    {
        if (id < kDirect) {
            if (m_direct.size() <= id)
                m_direct.resize(std::max<size_t>(size_t(id) + 1, m_direct.size() * 2), kNone);
            uint32_t& slot = m_direct[id];
            if (slot == kNone) {
                slot = uint32_t(m_ids.size());
                m_ids.push_back(id);
            }
            return slot;
        }
        const auto [it, added] = m_hashed.try_emplace(id, uint32_t(m_ids.size()));
        if (added)
            m_ids.push_back(id);
        return it->second;
    }
    const std::vector<uint32_t>& Ids() const { return m_ids; }

private:
    static constexpr uint32_t kDirect = 1u << 18;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    std::vector<uint32_t> m_direct;
    std::unordered_map<uint32_t, uint32_t> m_hashed;
    std::vector<uint32_t> m_ids;
};

// Dense ranks of (present, text) pairs: missing first, then by text, equal
// pairs with equal ranks.
std::vector<int64_t> Ranks(const std::vector<uint8_t>& present, const std::vector<std::string>& texts)
{
    std::vector<uint32_t> order(texts.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto less = [&](uint32_t a, uint32_t b) {
        if (present[a] != present[b])
            return present[a] < present[b];
        return texts[a] < texts[b];
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<int64_t> ranks(texts.size());
    int64_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

bool IsTextField(uint16_t field)
{
    switch (field) {
    case kDefectSummary:
    case kDefectVersionFound:
    case kDefectVersionFixed:
    case kDefectReference:
    case kDefectReleaseVersion:
    case kDefectEstimatedVersion: return true;
    default: return false;
    }
}

// The list's records, checked to be defects as the first key's walk reads
// them, which saves a walk of its own over records that lie apart.
struct CheckedRecords {
    const std::vector<CDBRecord*>& records;
    std::vector<const CDefect*>& defects;
    std::vector<uint32_t>& ids;

    // Another kind compares equal to everything, which no key gives.
    bool Check(size_t i)
    {
        CDBRecord* record = records[i];
        if (!record)
            return false;
        defects[i] = typeid(*record) == typeid(CDefect) ? static_cast<const CDefect*>(record)
                                                        : dynamic_cast<const CDefect*>(record);
        if (!defects[i])
            return false;
        ids[i] = record->GetId();
        return true;
    }
    bool CheckAll()
    {
        for (size_t i = 0; i < records.size(); ++i) {
            PrefetchAhead(records, i);
            if (!Check(i))
                return false;
        }
        return true;
    }
};

class CKeyBuilder {
public:
    // The first Build checks the records of checked, whose first one is
    // already checked.
    CKeyBuilder(CDBDocBase* doc, CheckedRecords& checked) : m_doc(doc), m_defects(checked.defects), m_check(&checked)
    {
    }

    // False when the field's order cannot be given by keys (a NaN), or a
    // record is not a defect.
    bool Build(uint16_t field, KeyColumn& column);

private:
    bool BuildKeys(uint16_t field, KeyColumn& column);
    // One walk over the defects, visit(i, defect) false ending it early.
    // The first key's walk checks each record just before it reads it, so
    // that a record costs the wait for its lines once: its head (for the
    // check) and the field's lines are asked for together, kPrefetchAhead
    // records on. Possibly no record or another kind there, which the check
    // turns down when it gets there; a prefetch never faults.
    // A long list is walked in parts on threads of their own: a walk waits
    // on memory, a record at a time, and each thread adds its own waits in
    // flight. visit(i, ...) then runs beside others, touching only row i.
    template <typename F>
    bool Walk(F visit)
    {
        const size_t count = m_defects.size();
        const unsigned parts = WalkParts(count);
        std::atomic<bool> failed{false};
        auto part = [&](unsigned k) {
            if (!WalkRange(count * k / parts, count * (k + 1) / parts, visit))
                failed.store(true, std::memory_order_relaxed);
        };
        std::vector<std::thread> helpers;
        try {
            helpers.reserve(parts - 1);
            for (unsigned k = 1; k < parts; ++k)
                helpers.emplace_back(part, k);
        } catch (const std::system_error&) {
            // Fewer threads: the parts without one are walked here.
        }
        for (unsigned k = unsigned(helpers.size()) + 1; k < parts; ++k)
            part(k);
        part(0);
        for (std::thread& helper : helpers)
            helper.join();
        if (failed.load())
            return false;
        m_check = nullptr;
        return true;
    }
    static unsigned WalkParts(size_t count)
    {
        constexpr size_t kPartFrom = 4096;  // a part walks in about the time a thread takes to start
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        return unsigned(std::clamp<size_t>(count / kPartFrom, 1, threads));
    }
    template <typename F>
    bool WalkRange(size_t from, size_t to, F& visit)
    {
        if (!m_check) {
            for (size_t i = from; i < to; ++i) {
                if (i + kPrefetchAhead < to)
                    PrefetchDefect(m_defects[i + kPrefetchAhead], m_offset, m_size);
                if (!visit(i, *m_defects[i]))
                    return false;
            }
            return true;
        }
        for (size_t i = from; i < to; ++i) {
            if (i + kPrefetchAhead < to) {
                if (const CDBRecord* ahead = m_check->records[i + kPrefetchAhead]) {
                    PrefetchDefect(ahead, 0, kHeadBytes);
                    PrefetchDefect(ahead, m_offset, m_size);
                }
            }
            if (!m_check->Check(i) || !visit(i, *m_defects[i]))
                return false;
        }
        return true;
    }
    template <typename F>
    bool Numbers(KeyColumn& column, F value)
    {
        column.keys.resize(m_defects.size());
        return Walk([&](size_t i, const CDefect& d) {
            column.keys[i] = value(d);
            return true;
        });
    }
    template <typename F>
    bool Texts(KeyColumn& column, F text)
    {
        column.text = true;
        const size_t count = m_defects.size();
        std::vector<uint32_t> ends(count);
        // One walk: the records are checked kPrefetchAhead ahead of the copy,
        // so that each text's block can be asked for once its string is known
        // to be a defect's; the pool grows as it fills.
        // Room for the usual summary: pages never written cost nothing.
        size_t capacity = count * 96 + 64;
        std::unique_ptr<char[]> pool(new char[capacity]);
        size_t checked = 0;
        auto check = [&](size_t upTo) {
            for (; checked < std::min(upTo, count); ++checked) {
                if (m_check && !m_check->Check(checked))
                    return false;
            }
            return true;
        };
        if (!check(kPrefetchAhead))
            return false;
        size_t used = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i + 2 * kPrefetchAhead < count) {
                // Not yet checked: possibly no record, which the check
                // turns down when it gets there.
                const void* ahead = m_check ? static_cast<const void*>(m_check->records[i + 2 * kPrefetchAhead])
                                            : m_defects[i + 2 * kPrefetchAhead];
                if (ahead && m_check)
                    PrefetchDefect(ahead, 0, kHeadBytes);
                if (ahead)
                    PrefetchDefect(ahead, m_offset, m_size);
            }
            if (!check(i + kPrefetchAhead + 1))
                return false;
            if (i + kPrefetchAhead < count)
                __builtin_prefetch(text(*m_defects[i + kPrefetchAhead]).data());
            const std::string& value = text(*m_defects[i]);
            const char* cut = static_cast<const char*>(std::memchr(value.data(), 0, value.size()));
            const size_t length = cut ? size_t(cut - value.data()) : value.size();
            if (used + length > capacity) {
                capacity = std::max(capacity * 2, used + length);
                std::unique_ptr<char[]> larger(new char[capacity]);
                std::memcpy(larger.get(), pool.get(), used);
                pool = std::move(larger);
            }
            char* out = pool.get() + used;
            for (size_t k = 0; k < length; ++k) {
                const unsigned char c = static_cast<unsigned char>(value[k]);
                out[k] = char(c + (unsigned(c - 'A') < 26u ? 'a' - 'A' : 0));
            }
            used += length;
            ends[i] = uint32_t(used);
        }
        m_check = nullptr;
        column.pool = std::move(pool);
        column.ends = std::move(ends);
        column.keys.resize(count);
        column.nextKeys.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const std::string_view t = column.Text(i);
            column.keys[i] = PrefixKey(t);
            column.nextKeys[i] = PrefixKey(t.substr(std::min<size_t>(8, t.size())));
        }
        return true;
    }
    template <typename F>
    bool Doubles(KeyColumn& column, F value)
    {
        column.keys.resize(m_defects.size());
        return Walk([&](size_t i, const CDefect& d) { return DoubleKey(value(d), column.keys[i]); });
    }
    // Each defect's slot of the record its field names.
    template <typename G>
    bool Slots(CSlotMap& slots, std::vector<uint32_t>& rowSlots, G id)
    {
        // The walk gathers the ids; the slots, one map, are made after it.
        rowSlots.resize(m_defects.size());
        if (!Walk([&](size_t i, const CDefect& d) {
                rowSlots[i] = id(d);
                return true;
            }))
            return false;
        for (uint32_t& slot : rowSlots)
            slot = slots.SlotOf(slot);
        return true;
    }
    // Keys of a field that names another record: resolve(id, present, text)
    // gives the referred record's sort text; ranked by presence and text.
    template <typename G, typename R>
    bool Referred(KeyColumn& column, G id, R resolve)
    {
        CSlotMap slots;
        std::vector<uint32_t> rowSlots;
        if (!Slots(slots, rowSlots, id))
            return false;
        const std::vector<uint32_t>& ids = slots.Ids();
        std::vector<uint8_t> present(ids.size());
        std::vector<std::string> texts(ids.size());
        for (size_t s = 0; s < ids.size(); ++s) {
            bool here = false;
            std::string text;
            resolve(ids[s], here, text);
            present[s] = here ? 1 : 0;
            texts[s] = FoldedKey(text);
        }
        const std::vector<int64_t> ranks = Ranks(present, texts);
        column.keys.resize(m_defects.size());
        for (size_t i = 0; i < m_defects.size(); ++i)
            column.keys[i] = ranks[rowSlots[i]];
        return true;
    }
    template <typename G>
    bool Values(KeyColumn& column, uint32_t kind, G id)
    {
        if (!m_doc) {
            column.keys.assign(m_defects.size(), 0);
            return true;
        }
        CSlotMap slots;
        std::vector<uint32_t> rowSlots;
        if (!Slots(slots, rowSlots, id))
            return false;
        std::vector<int64_t> orders;
        for (uint32_t valueId : slots.Ids()) {
            const auto* value = valueId ? dynamic_cast<const CFieldValue*>(m_doc->FindRecord(kind, valueId)) : nullptr;
            orders.push_back(value ? int64_t(int32_t(value->GetOrder())) : kMissing);
        }
        // Dense ranks in place of the orders: the same order in fewer bits.
        std::vector<int64_t> distinct = orders;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (int64_t& order : orders)
            order = std::lower_bound(distinct.begin(), distinct.end(), order) - distinct.begin();
        column.keys.resize(m_defects.size());
        for (size_t i = 0; i < m_defects.size(); ++i)
            column.keys[i] = orders[rowSlots[i]];
        return true;
    }
    const CUser* Person(CDBRecordList* people, uint32_t id)
    {
        return people && id ? dynamic_cast<const CUser*>(people->FindById(id)) : nullptr;
    }
    template <typename G>
    bool Persons(KeyColumn& column, G id)
    {
        CDBRecordList* people = m_doc ? m_doc->GetTable(kKindUser) : nullptr;
        if (!people) {
            column.keys.assign(m_defects.size(), 0);
            return true;
        }
        return Referred(column, id, [&](uint32_t personId, bool& here, std::string& text) {
            if (const CUser* person = Person(people, personId)) {
                here = true;
                person->GetDisplayName(text);
            }
        });
    }
    // A text of the found-by person; an empty text without one.
    template <typename T>
    bool FoundByTexts(KeyColumn& column, T text)
    {
        CDBRecordList* people = m_doc ? m_doc->GetTable(kKindUser) : nullptr;
        if (!people) {
            column.keys.assign(m_defects.size(), 0);
            return true;
        }
        return Referred(
            column, [](const CDefect& d) { return d.GetFoundByCopy(); },
            [&](uint32_t personId, bool& here, std::string& value) {
                here = true;
                if (const CUser* person = Person(people, personId))
                    text(*person, value);
            });
    }

    CDBDocBase* m_doc;
    const std::vector<const CDefect*>& m_defects;
    CheckedRecords* m_check;
    size_t m_offset = kNoOffset;
    size_t m_size = 0;
};

bool CKeyBuilder::Build(uint16_t field, KeyColumn& column)
{
    m_offset = kNoOffset;
    m_size = 0;
    if (!m_defects.empty()) {
        const auto* defect = reinterpret_cast<const char*>(m_defects.front());
        if (const auto* at = static_cast<const char*>(m_defects.front()->SortFieldAddress(field))) {
            m_offset = size_t(at - defect);
            m_size = IsTextField(field) ? sizeof(std::string) : sizeof(double);  // the widest of the kind
        }
    }
    if (!BuildKeys(field, column))
        return false;
    // A key made without reading the defects leaves the check to a walk of its own.
    if (m_check) {
        if (!m_check->CheckAll())
            return false;
        m_check = nullptr;
    }
    return true;
}

bool CKeyBuilder::BuildKeys(uint16_t field, KeyColumn& column)
{
    using D = const CDefect&;
    auto date = [](uint32_t value) { return int64_t(int32_t(value)); };
    auto flag = [](bool on) { return int64_t(on ? 1 : 0); };
    switch (field) {
    case kDefectNumber: return Numbers(column, [](D d) { return int64_t(int32_t(d.GetNumber())); });
    case kDefectStatus: return Numbers(column, [](D d) { return int64_t(d.GetStatus()); });
    case kDefectHowMany: return Numbers(column, [](D d) { return int64_t(d.GetReportedByCount()); });

    case kDefectDateFound: return Numbers(column, [&](D d) { return date(d.GetDateFoundCopy()); });
    case kDefectDateAssigned: return Numbers(column, [&](D d) { return date(d.GetDateAssigned()); });
    case kDefectDateFixed: return Numbers(column, [&](D d) { return date(d.GetDateFixed()); });
    case kDefectDateVerified: return Numbers(column, [&](D d) { return date(d.GetDateVerified()); });
    case kDefectDateEntered: return Numbers(column, [&](D d) { return date(d.GetDateEntered()); });
    case kDefectDateEstimated: return Numbers(column, [&](D d) { return date(d.GetDateEstimated()); });
    case kDefectEstDate: return Numbers(column, [&](D d) { return date(d.GetEstimatedCompletion()); });
    case kDefectLastModified: return Numbers(column, [&](D d) { return date(d.GetTimeStamp()); });
    case kDefectDateClosed: return Numbers(column, [&](D d) { return date(d.GetDateClosed()); });

    case kDefectSummary: return Texts(column, [](D d) -> const std::string& { return d.GetSummary(); });
    case kDefectVersionFound: return Texts(column, [](D d) -> const std::string& { return d.GetVersionFound(); });
    case kDefectVersionFixed: return Texts(column, [](D d) -> const std::string& { return d.GetFixVersion(); });
    case kDefectReference: return Texts(column, [](D d) -> const std::string& { return d.GetReference(); });
    case kDefectReleaseVersion:
        return Texts(column, [](D d) -> const std::string& { return d.GetReleaseVersion(); });
    case kDefectEstimatedVersion:
        return Texts(column, [](D d) -> const std::string& { return d.GetEstimateVersion(); });

    case kDefectProduct: return Values(column, kKindProduct, [](D d) { return d.GetProductId(); });
    case kDefectType: return Values(column, kKindType, [](D d) { return d.GetTypeId(); });
    case kDefectPriority: return Values(column, kKindPriority, [](D d) { return d.GetPriorityId(); });
    case kDefectResolution: return Values(column, kKindResolution, [](D d) { return d.GetResolutionId(); });
    case kDefectReproduced:
        return Values(column, kKindReproducible, [](D d) { return d.GetReproducibleId(); });
    case kDefectComponent: return Values(column, kKindComponent, [](D d) { return d.GetComponentId(); });
    case kDefectSeverity: return Values(column, kKindSeverity, [](D d) { return d.GetSeverityId(); });
    case kDefectDisposition: return Values(column, kKindDisposition, [](D d) { return d.GetDispositionId(); });
    case kDefectCloseResolution:
        return Values(column, kKindResolution, [](D d) { return d.GetCloseResolutionId(); });

    case kDefectFoundBy: return Persons(column, [](D d) { return d.GetFoundByCopy(); });
    case kDefectAssignedTo: return Persons(column, [](D d) { return d.GetAssignedToId(); });
    case kDefectFixedBy: return Persons(column, [](D d) { return d.GetFixedById(); });
    case kDefectVerifiedBy: return Persons(column, [](D d) { return d.GetVerifiedById(); });
    case kDefectEnteredBy: return Persons(column, [](D d) { return d.GetEnteredById(); });
    case kDefectEstimatedBy: return Persons(column, [](D d) { return d.GetEstimatedById(); });
    case kDefectClosedBy: return Persons(column, [](D d) { return d.GetClosedById(); });

    case kDefectTestConfig: {
        CDBRecordList* configs = m_doc ? m_doc->GetTable(kKindTestConfig) : nullptr;
        if (!configs) {
            column.keys.assign(m_defects.size(), 0);
            return true;
        }
        return Referred(
            column, [](D d) { return d.GetTestConfigId(); },
            [&](uint32_t id, bool& here, std::string& text) {
                if (CDBRecord* config = id ? configs->FindById(id) : nullptr) {
                    here = true;
                    config->GetName(text);
                }
            });
    }

    case kDefectDuplicate: return Numbers(column, [&](D d) { return flag(d.IsDuplicate()); });
    case kDefectDocumentation: return Numbers(column, [&](D d) { return flag(d.GetAffectsDocumentation()); });
    case kDefectTestPlan: return Numbers(column, [&](D d) { return flag(d.GetAffectsTestPlan()); });
    case kDefectHasReleaseNotes: return Numbers(column, [&](D d) { return flag(d.HasReleaseNotes()); });
    case kDefectHasWorkaround:
        return Numbers(column, [&](D d) { return flag(d.GetWorkaround().GetLength() != 0); });
    case kDefectHasAttachments: return Numbers(column, [&](D d) { return flag(d.HasAttachments()); });

    case kDefectTimeToFix: return Doubles(column, [](D d) { return d.GetHoursToFix(); });
    case kDefectEstEffort: return Doubles(column, [](D d) { return d.GetEstimatedHours(); });

    case kDefectCompany:
        return FoundByTexts(column, [](const CUser& person, std::string& text) { person.GetCompany(text); });
    case kDefectFoundByGroup:
        return FoundByTexts(column, [](const CUser& person, std::string& text) {
            if (const CUserGroup* group = person.GetUserGroup())
                group->GetName(text);
        });

    default: column.keys.assign(m_defects.size(), 0); return true;
    }
}

// Ascending by bits [low, high) of each item's key, stable, in passes of
// at most eleven bits: a list field's few values and the ids take two or
// three where a comparison sort takes seventeen, a text's first eight
// bytes six. Every pass's counts come from one look at the items, and a
// pass whose bits are the same in every item moves nothing.
template <class T, class KeyOf>
void RadixPasses(std::vector<T>& items, unsigned low, unsigned high, KeyOf keyOf)
{
    if (items.size() < 2 || high <= low)
        return;
    const unsigned passes = (high - low + 10) / 11;
    const unsigned width = (high - low + passes - 1) / passes;
    const size_t buckets = size_t(1) << width;
    const uint64_t mask = buckets - 1;
    std::vector<size_t> counts(buckets * passes);
    for (const T& item : items) {
        const uint64_t key = keyOf(item);
        for (unsigned p = 0; p < passes; ++p)
            ++counts[p * buckets + ((key >> (low + p * width)) & mask)];
    }
    std::unique_ptr<T[]> spare(new T[items.size()]);
    T* from = items.data();
    T* to = spare.get();
    const size_t n = items.size();
    for (unsigned p = 0; p < passes; ++p) {
        size_t* c = counts.data() + p * buckets;
        if (std::find(c, c + buckets, n) != c + buckets)
            continue;  // one bucket holds every item
        const unsigned shift = low + p * width;
        size_t total = 0;
        for (size_t b = 0; b < buckets; ++b)
            total += std::exchange(c[b], total);
        for (size_t i = 0; i < n; ++i)
            to[c[(keyOf(from[i]) >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != items.data())
        std::copy(from, from + n, items.data());
}

void RadixSortBits(std::vector<uint64_t>& items, unsigned low, unsigned high)
{
    RadixPasses(items, low, high, [](uint64_t item) { return item; });
}

struct Packed {
    uint64_t key;
    uint32_t position;
};

// Ascending by key, from the lowest bit in which keys differ to the highest.
void RadixSort(std::vector<Packed>& items)
{
    if (items.size() < 2)
        return;
    uint64_t differ = 0;
    for (const Packed& p : items)
        differ |= p.key ^ items.front().key;
    if (differ == 0)
        return;
    RadixPasses(items, unsigned(std::countr_zero(differ)), 64 - unsigned(std::countl_zero(differ)),
                [](const Packed& p) { return p.key; });
}

struct Row {
    int64_t primary;
    int64_t primaryNext;  // a text's bytes 8 to 15, in the same order
    int64_t secondary;
    uint32_t id;
    uint32_t position;  // in the list before the sort, from 0
};

// The table's comparison (CompareItems) over the keys.
class CRowOrder {
public:
    CRowOrder(const KeyColumn& primary, const KeyColumn* secondary, bool byId, bool descending)
        : m_primary(primary), m_secondary(secondary), m_byId(byId), m_descending(descending)
    {
    }
    int operator()(const Row& a, const Row& b) const
    {
        const int r = Ascending(a, b);
        return m_descending ? -r : r;
    }

private:
    // The texts past the first known bytes, which tie.
    static int Texts(const KeyColumn& column, const Row& a, const Row& b, size_t known)
    {
        std::string_view x = column.Text(a.position);
        std::string_view y = column.Text(b.position);
        if (x.size() <= known && y.size() <= known)
            return 0;  // the prefixes were the whole texts
        // Equal padded prefixes and no NULs: a text shorter than the
        // prefix is as long as the other.
        x.remove_prefix(std::min(known, x.size()));
        y.remove_prefix(std::min(known, y.size()));
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    int Ascending(const Row& a, const Row& b) const
    {
        int r = Order(a.primary, b.primary);
        if (r == 0 && m_primary.text) {
            r = Order(a.primaryNext, b.primaryNext);
            if (r == 0)
                r = Texts(m_primary, a, b, 16);
        }
        if (r != 0)
            return r;
        if (m_secondary) {
            r = Order(a.secondary, b.secondary);
            if (r == 0 && m_secondary->text)
                r = Texts(*m_secondary, a, b, 8);
            if (r != 0)
                return r;
        }
        return m_byId ? Order(a.id, b.id) : 0;
    }

    const KeyColumn& m_primary;
    const KeyColumn* m_secondary;
    bool m_byId;
    bool m_descending;
};

// The list's own Shell sort, step for step, so that equal rows end where
// that sort leaves them.
void ShellSort(std::vector<Row>& rows, const CRowOrder& order)
{
    const uint64_t count = rows.size();
    uint64_t h = 1;
    do {
        h = 3 * h + 1;
    } while (count >= h);
    do {
        h /= 3;
        for (uint64_t i = h + 1; i <= count; ++i) {
            const Row v = rows[i - 1];
            uint64_t j = i;
            while (j > h && order(rows[j - h - 1], v) >= 1) {
                rows[j - 1] = rows[j - h - 1];
                j -= h;
            }
            rows[j - 1] = v;
        }
    } while (h > 1);
}

// Rows of one text prefix: by the next bytes first, then rows that tie
// there by the whole order, whose texts are asked for all at once first:
// each is far from the others, and a comparison waits for two.
template <typename It, typename Less>
void SortRun(It begin, It end, const KeyColumn& column, bool descending, const Less& less)
{
    if (descending)
        std::sort(begin, end, [](const Row& a, const Row& b) { return a.primaryNext > b.primaryNext; });
    else
        std::sort(begin, end, [](const Row& a, const Row& b) { return a.primaryNext < b.primaryNext; });
    auto eachTie = [&](auto visit) {
        for (It start = begin; start != end;) {
            It next = start + 1;
            while (next != end && next->primaryNext == start->primaryNext)
                ++next;
            if (next - start > 1)
                visit(start, next);
            start = next;
        }
    };
    eachTie([&](It from, It to) {
        for (It r = from; r != to; ++r)
            __builtin_prefetch(&column.ends[r->position ? r->position - 1 : 0]);
    });
    eachTie([&](It from, It to) {
        for (It r = from; r != to; ++r)
            __builtin_prefetch(column.Text(r->position).data() + 16);
    });
    eachTie([&](It from, It to) { std::sort(from, to, less); });
}

}  // namespace

bool CDefectTable::SortByKeys()
{
    const uint32_t count = GetCount();
    std::vector<CDBRecord*> records(count);
    std::memcpy(records.data(), GetItemPtr(1), size_t(count) * sizeof(void*));
    std::vector<const CDefect*> defects(count);
    std::vector<uint32_t> ids(count);
    CheckedRecords checked{records, defects, ids};
    // The first one gives the builder the place of the field in a defect.
    if (!checked.Check(0))
        return false;

    CKeyBuilder builder(m_owner, checked);
    KeyColumn primary;
    KeyColumn secondary;
    const bool hasSecondary = m_secondaryField != kNoSortField;
    if (!builder.Build(m_primaryField, primary) || (hasSecondary && !builder.Build(m_secondaryField, secondary)))
        return false;

    const bool byId = hasSecondary || m_primaryField != kDefectNumber;
    const bool descending = m_sortDirection == kSortDescending;
    std::vector<void*> items(count);
    if (!hasSecondary && !primary.text) {
        const auto [low, high] = std::minmax_element(primary.keys.begin(), primary.keys.end());
        const uint64_t range = uint64_t(*high) - uint64_t(*low);
        const unsigned idBits = byId ? unsigned(std::bit_width(*std::max_element(ids.begin(), ids.end()))) : 0;
        const unsigned keyBits = unsigned(std::bit_width(range)) + idBits;
        if (keyBits <= 32) {
            // Key, id and position in one word: the few bits that differ
            // are sorted in two or three passes over eight bytes a row.
            std::vector<uint64_t> packed(count);
            for (uint32_t i = 0; i < count; ++i)
                packed[i] = ((((uint64_t(primary.keys[i]) - uint64_t(*low)) << idBits) | (byId ? ids[i] : 0)) << 32) | i;
            // A list already in order (a refill, a load in id order) costs
            // one look.
            if (!std::is_sorted(packed.begin(), packed.end()))
                RadixSortBits(packed, 32, 32 + keyBits);
            if (descending)
                std::reverse(packed.begin(), packed.end());
            bool ties = false;
            for (size_t i = 1; i < packed.size() && !ties; ++i)
                ties = (packed[i - 1] >> 32) == (packed[i] >> 32);
            if (!ties) {
                for (uint32_t i = 0; i < count; ++i)
                    items[i] = records[uint32_t(packed[i])];
                StoreReordered(items.data());
                return true;
            }
        } else if (range <= 0xFFFFFFFFu) {
            // One number field: its key and the id in one word.
            std::vector<Packed> packed(count);
            for (uint32_t i = 0; i < count; ++i)
                packed[i] = Packed{((uint64_t(primary.keys[i]) - uint64_t(*low)) << 32) | (byId ? ids[i] : 0), i};
            RadixSort(packed);
            // Without ties the descending order is the ascending one reversed.
            if (descending)
                std::reverse(packed.begin(), packed.end());
            bool ties = false;
            for (size_t i = 1; i < packed.size() && !ties; ++i)
                ties = packed[i - 1].key == packed[i].key;
            if (!ties) {
                for (uint32_t i = 0; i < count; ++i)
                    items[i] = records[packed[i].position];
                StoreReordered(items.data());
                return true;
            }
        }
    }

    auto rowAt = [&](uint32_t i) {
        return Row{primary.keys[i], primary.text ? primary.nextKeys[i] : 0, hasSecondary ? secondary.keys[i] : 0,
                   ids[i], i};
    };
    std::vector<Row> rows;
    auto listOrder = [&] {
        rows.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            rows[i] = rowAt(i);
    };

    const CRowOrder order(primary, hasSecondary ? &secondary : nullptr, byId, descending);
    auto less = [&](const Row& a, const Row& b) { return order(a, b) < 0; };
    if (primary.text) {
        // Texts share their first words often, and their comparison reaches
        // into the pool far apart; the prefixes are put in order apart, and
        // only rows of an equal prefix then compared whole, close together.
        std::vector<Packed> packed(count);
        for (uint32_t i = 0; i < count; ++i)
            packed[i] = Packed{uint64_t(primary.keys[i]) ^ (uint64_t(1) << 63), i};
        RadixSort(packed);
        if (descending)
            std::reverse(packed.begin(), packed.end());
        std::vector<Row> byPrefix(count);
        for (uint32_t i = 0; i < count; ++i)
            byPrefix[i] = rowAt(packed[i].position);
        for (size_t start = 0; start < count;) {
            size_t end = start + 1;
            while (end < count && packed[end].key == packed[start].key)
                ++end;
            if (end - start > 1)
                SortRun(byPrefix.begin() + start, byPrefix.begin() + end, primary, descending, less);
            start = end;
        }
        rows.swap(byPrefix);
    } else {
        listOrder();
        std::sort(rows.begin(), rows.end(), less);
    }
    // Without equal rows there is one order only; with them, the place of
    // equal rows is the Shell sort's.
    bool ties = false;
    // With the id last, rows of different ids never tie: their texts
    // need no second look.
    for (size_t i = 1; i < rows.size() && !ties; ++i)
        ties = (!byId || rows[i - 1].id == rows[i].id) && order(rows[i - 1], rows[i]) == 0;
    if (ties) {
        listOrder();
        ShellSort(rows, order);
    }
    for (uint32_t i = 0; i < count; ++i)
        items[i] = records[rows[i].position];
    StoreReordered(items.data());
    return true;
}

const void* CDefect::SortFieldAddress(uint16_t field) const
{
    switch (field) {
    case kDefectNumber: return &m_f.number;
    case kDefectStatus: return &m_f.status;
    case kDefectDateFound: return &m_f.dateFound;
    case kDefectDateAssigned: return &m_f.dateAssigned;
    case kDefectDateFixed: return &m_f.dateFixed;
    case kDefectDateVerified: return &m_f.dateVerified;
    case kDefectDateEntered: return &m_f.dateEntered;
    case kDefectDateEstimated: return &m_f.dateEstimated;
    case kDefectEstDate: return &m_f.estimatedCompletion;
    case kDefectDateClosed: return &m_f.dateClosed;
    case kDefectSummary: return &m_f.summary;
    case kDefectVersionFound: return &m_f.versionFound;
    case kDefectVersionFixed: return &m_f.fixVersion;
    case kDefectReference:
    case kDefectReleaseVersion:
    case kDefectEstimatedVersion: return &m_f.rare;  // the way to the text
    case kDefectProduct: return &m_f.product;
    case kDefectType: return &m_f.type;
    case kDefectPriority: return &m_f.priority;
    case kDefectResolution: return &m_f.resolution;
    case kDefectReproduced: return &m_f.reproducibleLevel;
    case kDefectComponent: return &m_f.component;
    case kDefectSeverity: return &m_f.severity;
    case kDefectDisposition: return &m_f.disposition;
    case kDefectCloseResolution: return &m_f.closeResolution;
    case kDefectFoundBy:
    case kDefectCompany:
    case kDefectFoundByGroup: return &m_f.foundBy;
    case kDefectAssignedTo: return &m_f.assignedTo;
    case kDefectFixedBy: return &m_f.fixedBy;
    case kDefectVerifiedBy: return &m_f.verifiedBy;
    case kDefectEnteredBy: return &m_f.enteredBy;
    case kDefectEstimatedBy: return &m_f.estimatedBy;
    case kDefectClosedBy: return &m_f.closedBy;
    case kDefectTestConfig: return &m_f.testConfig;
    case kDefectDuplicate: return &m_f.isDuplicate;
    case kDefectDocumentation: return &m_f.affectsDocs;
    case kDefectTestPlan: return &m_f.affectsTestPlan;
    case kDefectHasReleaseNotes: return &m_f.hasReleaseNotes;
    case kDefectTimeToFix: return &m_f.hoursToFix;
    case kDefectEstEffort: return &m_f.estimatedHours;
    default: return nullptr;
    }
}
