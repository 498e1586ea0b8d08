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
#include <mutex>
#include <new>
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
    size_t Bytes() const
    {
        return (m_direct.capacity() + m_ids.capacity()) * sizeof(uint32_t) + m_hashed.size() * 32;
    }

private:
    static constexpr uint32_t kDirect = 1u << 18;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    std::vector<uint32_t> m_direct;
    std::unordered_map<uint32_t, uint32_t> m_hashed;
    std::vector<uint32_t> m_ids;
};

// One sort field's key of every defect, by entry (a defect's place in the
// list when the keys were made; kept keys map rows to entries).
struct KeyColumn {
    std::vector<int64_t> keys;
    // For text fields: the folded texts, which decide when the prefixes tie,
    // in one block, entry i's at spans[i]; a mended text
    // goes to the block's end and leaves its old bytes unused.
    std::unique_ptr<char[]> pool;
    size_t capacity = 0;
    size_t used = 0;
    size_t unused = 0;
    // Start and length side by side: a comparison waits for one line.
    struct Span {
        uint32_t start = 0;
        uint32_t length = 0;
    };
    std::vector<Span> spans;
    std::vector<int64_t> nextKeys;  // bytes 8 to 15 of the texts
    bool text = false;
    // For fields that name another record: each entry's slot. The keys are
    // ranked from the slots' records at every sort, so that a renamed person
    // or a list value moved in its list is seen without a walk.
    bool ranked = false;
    CSlotMap slots;
    std::vector<uint32_t> rowSlots;

    std::string_view Text(size_t i) const { return std::string_view(pool.get() + spans[i].start, spans[i].length); }
    // Room for more entries, whose keys are made later.
    void Grow(size_t count)
    {
        keys.resize(count);
        if (text) {
            spans.resize(count);
            nextKeys.resize(count);
        }
        if (ranked)
            rowSlots.resize(count);
    }
    // Entry i takes its text: at the block's end, the block doubled when full.
    void PutText(size_t i, std::string_view folded)
    {
        if (used + folded.size() > capacity) {
            const size_t larger = std::max(capacity * 2, used + folded.size() + 64);
            std::unique_ptr<char[]> block(new char[larger]);
            if (used)
                std::memcpy(block.get(), pool.get(), used);
            pool = std::move(block);
            capacity = larger;
        }
        unused += spans[i].length;
        if (!folded.empty())
            std::memcpy(pool.get() + used, folded.data(), folded.size());
        spans[i] = Span{uint32_t(used), uint32_t(folded.size())};
        used += folded.size();
    }
    size_t Bytes() const
    {
        return (keys.capacity() + nextKeys.capacity()) * sizeof(int64_t) +
               spans.capacity() * sizeof(Span) + rowSlots.capacity() * sizeof(uint32_t) + used +
               slots.Bytes();
    }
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
    explicit CKeyBuilder(CheckedRecords& checked) : m_defects(checked.defects), m_check(&checked) {}
    // Over defects checked already.
    explicit CKeyBuilder(const std::vector<const CDefect*>& defects) : m_defects(defects), m_check(nullptr) {}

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
        std::vector<KeyColumn::Span> spans(count);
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
            spans[i] = KeyColumn::Span{uint32_t(used), uint32_t(length)};
            used += length;
        }
        m_check = nullptr;
        column.pool = std::move(pool);
        column.capacity = capacity;
        column.used = used;
        column.unused = 0;
        column.spans = std::move(spans);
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
    // Each defect's slot of the record its field names; the keys are
    // ranked from the slots by RankSlots.
    template <typename G>
    bool Ranked(KeyColumn& column, G id)
    {
        column.ranked = true;
        // The walk gathers the ids; the slots, one map, are made after it.
        std::vector<uint32_t>& rowSlots = column.rowSlots;
        rowSlots.resize(m_defects.size());
        if (!Walk([&](size_t i, const CDefect& d) {
                rowSlots[i] = id(d);
                return true;
            }))
            return false;
        for (uint32_t& slot : rowSlots)
            slot = column.slots.SlotOf(slot);
        return true;
    }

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

    case kDefectProduct: return Ranked(column, [](D d) { return d.GetProductId(); });
    case kDefectType: return Ranked(column, [](D d) { return d.GetTypeId(); });
    case kDefectPriority: return Ranked(column, [](D d) { return d.GetPriorityId(); });
    case kDefectResolution: return Ranked(column, [](D d) { return d.GetResolutionId(); });
    case kDefectReproduced: return Ranked(column, [](D d) { return d.GetReproducibleId(); });
    case kDefectComponent: return Ranked(column, [](D d) { return d.GetComponentId(); });
    case kDefectSeverity: return Ranked(column, [](D d) { return d.GetSeverityId(); });
    case kDefectDisposition: return Ranked(column, [](D d) { return d.GetDispositionId(); });
    case kDefectCloseResolution: return Ranked(column, [](D d) { return d.GetCloseResolutionId(); });

    case kDefectFoundBy:
    case kDefectCompany:
    case kDefectFoundByGroup: return Ranked(column, [](D d) { return d.GetFoundByCopy(); });
    case kDefectAssignedTo: return Ranked(column, [](D d) { return d.GetAssignedToId(); });
    case kDefectFixedBy: return Ranked(column, [](D d) { return d.GetFixedById(); });
    case kDefectVerifiedBy: return Ranked(column, [](D d) { return d.GetVerifiedById(); });
    case kDefectEnteredBy: return Ranked(column, [](D d) { return d.GetEnteredById(); });
    case kDefectEstimatedBy: return Ranked(column, [](D d) { return d.GetEstimatedById(); });
    case kDefectClosedBy: return Ranked(column, [](D d) { return d.GetClosedById(); });
    case kDefectTestConfig: return Ranked(column, [](D d) { return d.GetTestConfigId(); });

    case kDefectDuplicate: return Numbers(column, [&](D d) { return flag(d.IsDuplicate()); });
    case kDefectDocumentation: return Numbers(column, [&](D d) { return flag(d.GetAffectsDocumentation()); });
    case kDefectTestPlan: return Numbers(column, [&](D d) { return flag(d.GetAffectsTestPlan()); });
    case kDefectHasReleaseNotes: return Numbers(column, [&](D d) { return flag(d.HasReleaseNotes()); });
    case kDefectHasWorkaround:
        return Numbers(column, [&](D d) { return flag(d.GetWorkaround().GetLength() != 0); });
    case kDefectHasAttachments: return Numbers(column, [&](D d) { return flag(d.HasAttachments()); });

    case kDefectTimeToFix: return Doubles(column, [](D d) { return d.GetHoursToFix(); });
    case kDefectEstEffort: return Doubles(column, [](D d) { return d.GetEstimatedHours(); });

    default: column.keys.assign(m_defects.size(), 0); return true;
    }
}

// The keys of a ranked column from its slots' records, each looked up
// once: list values by their order, persons and configurations by their
// texts, missing ones first. Without the document or the table, every key
// is the same.
void RankSlots(CDBDocBase* doc, uint16_t field, KeyColumn& column)
{
    const std::vector<uint32_t>& ids = column.slots.Ids();
    std::vector<int64_t> ranks(ids.size(), 0);
    uint32_t valueKind = 0;
    switch (field) {
    case kDefectProduct: valueKind = kKindProduct; break;
    case kDefectType: valueKind = kKindType; break;
    case kDefectPriority: valueKind = kKindPriority; break;
    case kDefectResolution:
    case kDefectCloseResolution: valueKind = kKindResolution; break;
    case kDefectReproduced: valueKind = kKindReproducible; break;
    case kDefectComponent: valueKind = kKindComponent; break;
    case kDefectSeverity: valueKind = kKindSeverity; break;
    case kDefectDisposition: valueKind = kKindDisposition; break;
    default: break;
    }
    if (valueKind) {
        if (doc) {
            std::vector<int64_t> orders;
            orders.reserve(ids.size());
            for (uint32_t valueId : ids) {
                const auto* value =
                    valueId ? dynamic_cast<const CFieldValue*>(doc->FindRecord(valueKind, valueId)) : nullptr;
                orders.push_back(value ? int64_t(int32_t(value->GetOrder())) : kMissing);
            }
            // Dense ranks in place of the orders: the same order in fewer bits.
            std::vector<int64_t> distinct = orders;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (size_t s = 0; s < ids.size(); ++s)
                ranks[s] = std::lower_bound(distinct.begin(), distinct.end(), orders[s]) - distinct.begin();
        }
    } else if (CDBRecordList* records = doc ? doc->GetTable(field == kDefectTestConfig ? kKindTestConfig : kKindUser)
                                            : nullptr) {
        std::vector<uint8_t> present(ids.size());
        std::vector<std::string> texts(ids.size());
        for (size_t s = 0; s < ids.size(); ++s) {
            bool here = false;
            std::string text;
            CDBRecord* record = ids[s] ? records->FindById(ids[s]) : nullptr;
            const auto* person = field == kDefectTestConfig ? nullptr : dynamic_cast<const CUser*>(record);
            switch (field) {
            case kDefectTestConfig:
                if (record) {
                    here = true;
                    record->GetName(text);
                }
                break;
            case kDefectCompany:
                here = true;
                if (person)
                    person->GetCompany(text);
                break;
            case kDefectFoundByGroup:
                here = true;
                if (const CUserGroup* group = person ? person->GetUserGroup() : nullptr)
                    group->GetName(text);
                break;
            default:
                if (person) {
                    here = true;
                    person->GetDisplayName(text);
                }
                break;
            }
            present[s] = here ? 1 : 0;
            texts[s] = FoldedKey(text);
        }
        ranks = Ranks(present, texts);
    }
    column.keys.resize(column.rowSlots.size());
    for (size_t i = 0; i < column.rowSlots.size(); ++i)
        column.keys[i] = ranks[column.rowSlots[i]];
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
    uint32_t position;  // the row's entry in the keys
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
            __builtin_prefetch(&column.spans[r->position]);
    });
    eachTie([&](It from, It to) {
        for (It r = from; r != to; ++r)
            __builtin_prefetch(column.Text(r->position).data() + 16);
    });
    eachTie([&](It from, It to) { std::sort(from, to, less); });
}

}  // namespace

// The keys a table keeps between sorts, by entry: a row's entry is its
// place when its keys were made. Inserts and removes keep rows and entries
// in step; a sort makes the keys of added rows and of defects told changed.
struct CDefectTable::CKeptKeys {
    struct Column {
        uint16_t field = 0;
        KeyColumn keys;
        uint64_t used = 0;  // the sort that last used it
    };
    uint64_t changeCount = 0;  // the list's, when the keys last followed it
    uint64_t idChanges = 0;
    std::vector<uint32_t> entries;  // by row
    std::vector<uint32_t> ids;      // by entry
    std::vector<uint32_t> stale;    // entries of rows added since the last sort
    size_t holes = 0;               // entries whose rows were taken out
    std::vector<std::unique_ptr<Column>> columns;
    uint64_t clock = 0;
    // Guarded by g_keptLock (tables of other documents tell from their
    // threads): the records told changed since the last sort.
    std::vector<const CDBRecord*> told;
    size_t toldLimit = 64;
    bool toldTooMany = false;

    CKeptKeys();
    ~CKeptKeys();
    CKeptKeys(const CKeptKeys&) = delete;
    CKeptKeys& operator=(const CKeptKeys&) = delete;

    Column* Find(uint16_t field)
    {
        for (const std::unique_ptr<Column>& column : columns)
            if (column->field == field)
                return column.get();
        return nullptr;
    }
    // n rows inserted at row at (from 1): new entries, made at the next sort.
    void Inserted(uint32_t at, uint32_t n)
    {
        const uint32_t first = uint32_t(ids.size());
        entries.insert(entries.begin() + std::ptrdiff_t(at - 1), n, 0);
        for (uint32_t k = 0; k < n; ++k) {
            entries[at - 1 + k] = first + k;
            stale.push_back(first + k);
        }
        ids.resize(size_t(first) + n);
        for (const std::unique_ptr<Column>& column : columns)
            column->keys.Grow(ids.size());
    }
    void Removed(uint32_t at, uint32_t n)
    {
        entries.erase(entries.begin() + std::ptrdiff_t(at - 1), entries.begin() + std::ptrdiff_t(at - 1 + n));
        holes += n;
    }
    // Entries renumbered as the rows lie, without holes.
    void Compact()
    {
        auto gather = [&](auto& values) {
            if (values.empty())
                return;
            std::remove_reference_t<decltype(values)> by(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                by[i] = values[entries[i]];
            values.swap(by);
        };
        for (const std::unique_ptr<Column>& column : columns) {
            KeyColumn& c = column->keys;
            gather(c.keys);
            gather(c.nextKeys);
            gather(c.spans);
            gather(c.rowSlots);
            if (c.text) {
                size_t live = 0;
                for (const KeyColumn::Span& span : c.spans)
                    live += span.length;
                c.unused = c.used - live;
            }
        }
        gather(ids);
        constexpr uint32_t kGone = 0xFFFFFFFF;
        std::vector<uint32_t> rowOf(ids.size() + holes, kGone);
        for (uint32_t i = 0; i < entries.size(); ++i)
            rowOf[entries[i]] = i;
        std::vector<uint32_t> renumbered;
        for (uint32_t e : stale)
            if (rowOf[e] != kGone)
                renumbered.push_back(rowOf[e]);
        stale.swap(renumbered);
        for (uint32_t i = 0; i < entries.size(); ++i)
            entries[i] = i;
        holes = 0;
    }
    size_t Bytes() const
    {
        size_t bytes = (entries.capacity() + ids.capacity() + stale.capacity()) * sizeof(uint32_t);
        for (const std::unique_ptr<Column>& column : columns)
            bytes += column->keys.Bytes();
        return bytes;
    }
};

namespace {

// At most this many fields' keys are kept a table: a user who goes back
// and forth between a few columns finds them, and a table's kept keys stay
// a small part of its defects' bytes.
constexpr size_t kKeptColumns = 3;

std::mutex g_keptLock;
std::vector<CDefectTable::CKeptKeys*> g_kept;  // guarded by g_keptLock
std::atomic<size_t> g_keptCount{0};

// More rows to make again than this, and a walk over them all is as cheap.
size_t MendLimit(size_t count)
{
    return std::max<size_t>(64, count / 4);
}

// Entry at[k] of a kept column takes the keys made for row k of made.
void MendEntries(KeyColumn& kept, const KeyColumn& made, const std::vector<uint32_t>& at)
{
    for (size_t k = 0; k < at.size(); ++k) {
        const uint32_t e = at[k];
        if (kept.ranked) {
            kept.rowSlots[e] = kept.slots.SlotOf(made.slots.Ids()[made.rowSlots[k]]);
            continue;
        }
        kept.keys[e] = made.keys[k];
        if (kept.text) {
            kept.PutText(e, made.Text(k));
            kept.nextKeys[e] = made.nextKeys[k];
        }
    }
}

}  // namespace

CDefectTable::CKeptKeys::CKeptKeys()
{
    const std::lock_guard<std::mutex> lock(g_keptLock);
    g_kept.push_back(this);
    g_keptCount.fetch_add(1, std::memory_order_release);
}

CDefectTable::CKeptKeys::~CKeptKeys()
{
    const std::lock_guard<std::mutex> lock(g_keptLock);
    std::erase(g_kept, this);
    g_keptCount.fetch_sub(1, std::memory_order_release);
}

CDefectTable::CDefectTable(CDBDocBase* owner) : TDBRecordList(kKindDefect, owner)
{
    m_sortDirection = kSortAscending;
    m_primaryField = kDefectNumber;
    m_secondaryField = kDefectType;
}

CDefectTable::~CDefectTable() = default;

void CDefectTable::TellFieldsChanged(const CDBRecord* record)
{
    if (!record || g_keptCount.load(std::memory_order_acquire) == 0)
        return;
    const std::lock_guard<std::mutex> lock(g_keptLock);
    for (CKeptKeys* kept : g_kept) {
        if (kept->toldTooMany)
            continue;
        if (kept->told.size() < kept->toldLimit) {
            kept->told.push_back(record);
        } else {
            kept->toldTooMany = true;
            std::vector<const CDBRecord*>().swap(kept->told);
        }
    }
}

void CDefectTable::FieldsChanged(CDBRecord* record)
{
    TellFieldsChanged(record);
}

void CDefectTable::ForgetSortKeys()
{
    m_kept.reset();
}

size_t CDefectTable::KeptKeyBytes() const
{
    return m_kept ? m_kept->Bytes() : 0;
}

std::vector<uint16_t> CDefectTable::KeptKeyFields() const
{
    std::vector<uint16_t> fields;
    if (m_kept)
        for (const std::unique_ptr<CKeptKeys::Column>& column : m_kept->columns)
            fields.push_back(column->field);
    return fields;
}

uint32_t CDefectTable::InsertItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size)
{
    const uint32_t before = GetCount();
    const bool inStep = m_kept && m_kept->changeCount == GetChangeCount();
    const uint32_t at = TDBRecordList::InsertItemsAt(n, index, item, size);
    if (m_kept && GetChangeCount() != m_kept->changeCount) {
        bool followed = false;
        if (inStep && at >= 1 && GetCount() == before + n && m_kept->stale.size() + n <= MendLimit(before)) {
            try {
                m_kept->Inserted(at, n);
                m_kept->changeCount = GetChangeCount();
                followed = true;
            } catch (const std::bad_alloc&) {
                // Let go of them: the next sort makes what it needs.
            }
        }
        if (!followed)
            ForgetSortKeys();
    }
    return at;
}

void CDefectTable::RemoveItemsAt(uint32_t n, uint32_t index)
{
    const uint32_t before = GetCount();
    const bool inStep = m_kept && m_kept->changeCount == GetChangeCount();
    uint32_t at = index;
    const bool valid = ValidateIndex(at);
    TDBRecordList::RemoveItemsAt(n, index);
    if (!m_kept || GetChangeCount() == m_kept->changeCount)
        return;
    const uint32_t removed = before - GetCount();
    if (inStep && valid && removed > 0 && GetCount() > 0 && m_kept->holes + removed <= MendLimit(before)) {
        m_kept->Removed(at, removed);
        m_kept->changeCount = GetChangeCount();
    } else {
        ForgetSortKeys();
    }
}

bool CDefectTable::SortByKeys()
{
    const uint32_t count = GetCount();
    CDBRecord* const* items = reinterpret_cast<CDBRecord* const*>(GetItemPtr(1));
    const bool hasSecondary = m_secondaryField != kNoSortField;
    const uint16_t fields[2] = {m_primaryField, m_secondaryField};
    const size_t fieldCount = hasSecondary ? 2 : 1;

    // Kept keys that no longer follow the list (a change of its rows other
    // than an insert or a remove, an id changed, too many defects told
    // changed) go.
    std::vector<const CDBRecord*> told;
    bool toldTooMany = false;
    if (m_kept) {
        const std::lock_guard<std::mutex> lock(g_keptLock);
        told.swap(m_kept->told);
        toldTooMany = m_kept->toldTooMany;
        m_kept->toldTooMany = false;
        m_kept->toldLimit = MendLimit(count);
    }
    if (m_kept && (toldTooMany || m_kept->changeCount != GetChangeCount() ||
                   m_kept->idChanges != CDBRecord::GetIdChangeCount() || m_kept->entries.size() != count))
        m_kept.reset();

    // The rows whose keys are made again: those added and those of the
    // defects told changed.
    std::vector<uint32_t> staleRows;
    if (m_kept && (!m_kept->stale.empty() || !told.empty())) {
        const CKeptKeys& kept = *m_kept;
        std::vector<uint8_t> added(kept.ids.size(), 0);
        for (uint32_t e : kept.stale)
            added[e] = 1;
        std::sort(told.begin(), told.end());
        told.erase(std::unique(told.begin(), told.end()), told.end());
        // A few bits of each told record's address first: most rows are
        // turned down without the search.
        uint64_t filter[64] = {};
        auto bit = [](const void* p) { return unsigned((uint64_t(uintptr_t(p)) * 0x9E3779B97F4A7C15ull) >> 52); };
        for (const CDBRecord* record : told)
            filter[bit(record) >> 6] |= uint64_t(1) << (bit(record) & 63);
        for (uint32_t i = 0; i < count; ++i) {
            bool stale = added[kept.entries[i]] != 0;
            if (!stale && !told.empty()) {
                const unsigned b = bit(items[i]);
                stale = ((filter[b >> 6] >> (b & 63)) & 1) != 0 &&
                        std::binary_search(told.begin(), told.end(), static_cast<const CDBRecord*>(items[i]));
            }
            if (stale)
                staleRows.push_back(i);
        }
        if (staleRows.size() > MendLimit(count)) {
            m_kept.reset();
            staleRows.clear();
        }
    }
    // Rows and entries alike: every field's keys are made below.
    bool inOrder = !m_kept;
    if (!m_kept) {
        m_kept = std::make_unique<CKeptKeys>();
        m_kept->entries.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            m_kept->entries[i] = i;
    }
    CKeptKeys& kept = *m_kept;
    kept.stale.clear();
    // A text column whose mended texts left much of its block unused is
    // made again whole.
    std::erase_if(kept.columns, [](const std::unique_ptr<CKeptKeys::Column>& c) {
        return c->keys.text && c->keys.unused > std::max<size_t>(size_t(1) << 16, c->keys.used / 2);
    });

    if (!staleRows.empty()) {
        const size_t n = staleRows.size();
        std::vector<CDBRecord*> records(n);
        for (size_t k = 0; k < n; ++k)
            records[k] = items[staleRows[k]];
        std::vector<const CDefect*> defects(n);
        std::vector<uint32_t> ids(n);
        CheckedRecords checked{records, defects, ids};
        if (!checked.CheckAll())
            return false;
        std::vector<uint32_t> at(n);
        for (size_t k = 0; k < n; ++k) {
            at[k] = kept.entries[staleRows[k]];
            kept.ids[at[k]] = ids[k];
        }
        CKeyBuilder builder(defects);
        for (const std::unique_ptr<CKeptKeys::Column>& column : kept.columns) {
            KeyColumn made;
            if (!builder.Build(column->field, made))
                return false;
            MendEntries(column->keys, made, at);
        }
    }

    // The records by entry (none at the holes).
    std::vector<CDBRecord*> byEntry;
    auto recordsByEntry = [&] {
        if (inOrder) {
            byEntry.assign(items, items + count);
            return;
        }
        byEntry.assign(kept.ids.size(), nullptr);
        for (uint32_t i = 0; i < count; ++i)
            byEntry[kept.entries[i]] = items[i];
    };
    bool missing = false;
    for (size_t f = 0; f < fieldCount; ++f)
        missing = missing || !kept.Find(fields[f]);
    if (missing) {
        // A field not kept: its keys of every defect, made in one walk that
        // also checks every record.
        if (kept.holes) {
            kept.Compact();
            inOrder = true;
        }
        recordsByEntry();
        std::vector<const CDefect*> defects(count);
        std::vector<uint32_t> ids(count);
        CheckedRecords checked{byEntry, defects, ids};
        // The first one gives the builder the place of the field in a defect.
        if (!checked.Check(0))
            return false;
        CKeyBuilder builder(checked);
        for (size_t f = 0; f < fieldCount; ++f) {
            if (kept.Find(fields[f]))
                continue;
            auto column = std::make_unique<CKeptKeys::Column>();
            column->field = fields[f];
            if (!builder.Build(fields[f], column->keys))
                return false;
            kept.columns.push_back(std::move(column));
        }
        kept.ids.swap(ids);
    } else {
        recordsByEntry();
    }
    ++kept.clock;
    for (size_t f = 0; f < fieldCount; ++f)
        kept.Find(fields[f])->used = kept.clock;
    while (kept.columns.size() > kKeptColumns) {
        auto oldest = std::min_element(kept.columns.begin(), kept.columns.end(),
                                       [](const auto& a, const auto& b) { return a->used < b->used; });
        kept.columns.erase(oldest);
    }
    KeyColumn& primary = kept.Find(m_primaryField)->keys;
    if (primary.ranked)
        RankSlots(m_owner, m_primaryField, primary);
    KeyColumn* secondaryKeys = hasSecondary ? &kept.Find(m_secondaryField)->keys : nullptr;
    if (secondaryKeys && secondaryKeys->ranked && secondaryKeys != &primary)
        RankSlots(m_owner, m_secondaryField, *secondaryKeys);
    KeyColumn& secondary = secondaryKeys ? *secondaryKeys : primary;
    const std::vector<uint32_t>& entries = kept.entries;
    const std::vector<uint32_t>& ids = kept.ids;

    const bool byId = hasSecondary || m_primaryField != kDefectNumber;
    const bool descending = m_sortDirection == kSortDescending;
    // The rows in their new order, and their entries.
    std::vector<void*> sorted(count);
    std::vector<uint32_t> sortedEntries(count);
    auto store = [&] {
        StoreReordered(sorted.data());
        kept.entries.swap(sortedEntries);
        kept.changeCount = GetChangeCount();
        kept.idChanges = CDBRecord::GetIdChangeCount();
        return true;
    };
    if (!hasSecondary && !primary.text) {
        int64_t low = primary.keys[entries[0]];
        int64_t high = low;
        uint32_t maxId = 0;
        for (uint32_t e : entries) {
            low = std::min(low, primary.keys[e]);
            high = std::max(high, primary.keys[e]);
            maxId = std::max(maxId, ids[e]);
        }
        const uint64_t range = uint64_t(high) - uint64_t(low);
        const unsigned idBits = byId ? unsigned(std::bit_width(maxId)) : 0;
        const unsigned keyBits = unsigned(std::bit_width(range)) + idBits;
        if (keyBits <= 32) {
            // Key, id and entry in one word: the few bits that differ
            // are sorted in two or three passes over eight bytes a row.
            std::vector<uint64_t> packed(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t e = entries[i];
                packed[i] = ((((uint64_t(primary.keys[e]) - uint64_t(low)) << idBits) | (byId ? ids[e] : 0)) << 32) | e;
            }
            // A list already in order (a refill, a load in id order) costs
            // one look.
            if (!std::is_sorted(packed.begin(), packed.end(),
                                [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); }))
                RadixSortBits(packed, 32, 32 + keyBits);
            if (descending)
                std::reverse(packed.begin(), packed.end());
            bool ties = false;
            for (size_t i = 1; i < packed.size() && !ties; ++i)
                ties = (packed[i - 1] >> 32) == (packed[i] >> 32);
            if (!ties) {
                for (uint32_t i = 0; i < count; ++i) {
                    sortedEntries[i] = uint32_t(packed[i]);
                    sorted[i] = byEntry[sortedEntries[i]];
                }
                return store();
            }
        } else if (range <= 0xFFFFFFFFu) {
            // One number field: its key and the id in one word.
            std::vector<Packed> packed(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t e = entries[i];
                packed[i] = Packed{((uint64_t(primary.keys[e]) - uint64_t(low)) << 32) | (byId ? ids[e] : 0), e};
            }
            RadixSort(packed);
            // Without ties the descending order is the ascending one reversed.
            if (descending)
                std::reverse(packed.begin(), packed.end());
            bool ties = false;
            for (size_t i = 1; i < packed.size() && !ties; ++i)
                ties = packed[i - 1].key == packed[i].key;
            if (!ties) {
                for (uint32_t i = 0; i < count; ++i) {
                    sortedEntries[i] = packed[i].position;
                    sorted[i] = byEntry[sortedEntries[i]];
                }
                return store();
            }
        }
    }

    auto rowAt = [&](uint32_t e) {
        return Row{primary.keys[e], primary.text ? primary.nextKeys[e] : 0, hasSecondary ? secondary.keys[e] : 0,
                   ids[e], e};
    };
    std::vector<Row> rows;
    auto listOrder = [&] {
        rows.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            rows[i] = rowAt(entries[i]);
    };

    const CRowOrder order(primary, hasSecondary ? &secondary : nullptr, byId, descending);
    auto less = [&](const Row& a, const Row& b) { return order(a, b) < 0; };
    if (primary.text) {
        // Texts share their first words often, and their comparison reaches
        // into the pool far apart; the prefixes are put in order apart, and
        // only rows of an equal prefix then compared whole, close together.
        std::vector<Packed> packed(count);
        for (uint32_t i = 0; i < count; ++i)
            packed[i] = Packed{uint64_t(primary.keys[entries[i]]) ^ (uint64_t(1) << 63), entries[i]};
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
    for (uint32_t i = 0; i < count; ++i) {
        sortedEntries[i] = rows[i].position;
        sorted[i] = byEntry[sortedEntries[i]];
    }
    return store();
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
