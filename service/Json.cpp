// The lenient JSON reader: one forward pass over the reply text with one shared position.
#include "service/Json.h"

#include "service/cStringBuilder.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvar {

// ---- values and containers -----------------------------------------------------------------

JsonValue::JsonValue(const JsonValue &other) : m_kind(other.m_kind), m_bool(other.m_bool)
{
    switch (m_kind) {
    case Kind::Text:
        new (&m_text) QString(other.m_text);
        break;
    case Kind::Number:
        new (&m_decimal) Decimal(other.m_decimal);
        break;
    case Kind::Object:
        new (&m_object) std::shared_ptr<Dictionary>(other.m_object);
        break;
    case Kind::Array:
        new (&m_array) std::shared_ptr<Collection>(other.m_array);
        break;
    case Kind::Empty:
    case Kind::Null:
    case Kind::Boolean:
        break;
    }
}

JsonValue JsonValue::null()
{
    JsonValue v;
    v.m_kind = Kind::Null;
    return v;
}

JsonValue JsonValue::fromText(QString text)
{
    JsonValue v;
    new (&v.m_text) QString(std::move(text));
    v.m_kind = Kind::Text;
    return v;
}

JsonValue JsonValue::fromDecimal(Decimal d)
{
    JsonValue v;
    new (&v.m_decimal) Decimal(d);
    v.m_kind = Kind::Number;
    return v;
}

JsonValue JsonValue::fromBool(bool b)
{
    JsonValue v;
    v.m_kind = Kind::Boolean;
    v.m_bool = b;
    return v;
}

JsonValue JsonValue::fromObject(std::shared_ptr<Dictionary> d)
{
    JsonValue v;
    new (&v.m_object) std::shared_ptr<Dictionary>(std::move(d));
    v.m_kind = Kind::Object;
    return v;
}

JsonValue JsonValue::fromArray(std::shared_ptr<Collection> c)
{
    JsonValue v;
    new (&v.m_array) std::shared_ptr<Collection>(std::move(c));
    v.m_kind = Kind::Array;
    return v;
}

const QString &JsonValue::text() const
{
    static const QString none;
    return m_kind == Kind::Text ? m_text : none;
}

const Decimal &JsonValue::decimal() const
{
    static const Decimal zero;
    return m_kind == Kind::Number ? m_decimal : zero;
}

const std::shared_ptr<Dictionary> &JsonValue::object() const
{
    static const std::shared_ptr<Dictionary> none;
    return m_kind == Kind::Object ? m_object : none;
}

const std::shared_ptr<Collection> &JsonValue::array() const
{
    static const std::shared_ptr<Collection> none;
    return m_kind == Kind::Array ? m_array : none;
}

QString JsonValue::toText() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Number:
        return m_decimal.toString();
    case Kind::Boolean:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Empty:
    case Kind::Null:
    case Kind::Object:
    case Kind::Array:
        break;
    }
    return QString();
}

const JsonValue *Dictionary::find(QStringView key) const
{
    if (!m_index.isEmpty()) {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_members[*it].value();
    }
    for (const auto &member : m_members) {
        if (member.keyView() == key)
            return &member.value();
    }
    return nullptr;
}

JsonValue Dictionary::Item(const QString &key) const
{
    const JsonValue *value = find(key);
    return value ? *value : JsonValue();
}

bool Dictionary::Exists(const QString &key) const
{
    return find(key) != nullptr;
}

int Dictionary::Count() const
{
    return int(m_members.size());
}

bool Dictionary::Add(QString key, JsonValue value)
{
    if (Exists(key))
        return false;
    // The string's characters do not move when the string does, so the member can view them.
    m_ownKeys.push_back(std::move(key));
    m_members.emplace_back(QStringView(m_ownKeys.back()), std::move(value));
    indexFrom(m_members.size() - 1);
    return true;
}

void Dictionary::indexFrom(size_t first)
{
    if (m_members.size() < kIndexFrom)
        return;
    if (m_index.isEmpty()) {
        m_index.reserve(qsizetype(kIndexFrom) * 2);
        first = 0;
    }
    for (size_t i = first; i < m_members.size(); ++i)
        m_index.insert(m_members[i].keyView(), i);
}

void Dictionary::adopt(JsonMember *first, JsonMember *last)
{
    if (m_members.empty()) {
        m_members.assign(std::make_move_iterator(first), std::make_move_iterator(last));
        indexFrom(0);
        return;
    }
    const size_t from = m_members.size();
    m_members.reserve(from + size_t(last - first));
    m_members.insert(m_members.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    indexFrom(from);
}

JsonValue Collection::Item(int index) const
{
    if (index < 1 || index > Count())
        return JsonValue();
    return m_items[size_t(index - 1)];
}

int Collection::Count() const
{
    return int(m_items.size());
}

void Collection::Add(JsonValue value)
{
    m_items.push_back(std::move(value));
}

void Collection::adopt(JsonValue *first, JsonValue *last)
{
    m_items.reserve(m_items.size() + size_t(last - first));
    m_items.insert(m_items.end(), std::make_move_iterator(first), std::make_move_iterator(last));
}

// ---- the reader ----------------------------------------------------------------------------

namespace {

// Deeper containers are not entered, so no reply can exhaust the stack.
constexpr int kMaxDepth = 512;

bool isNumberChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The first `quote` or backslash from `p` on, or `end`: eight characters at a time where it
// can, since most of a text value is plain characters.
const char16_t *findQuoteOrBackslash(const char16_t *p, const char16_t *end, char16_t quote)
{
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi16(short(quote));
    const __m128i backslashes = _mm_set1_epi16(short(u'\\'));
    for (; end - p >= 8; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hits =
            _mm_or_si128(_mm_cmpeq_epi16(chunk, quotes), _mm_cmpeq_epi16(chunk, backslashes));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits)))
            return p + std::countr_zero(mask) / 2;
    }
#endif
    while (p < end && *p != quote && *p != u'\\')
        ++p;
    return p;
}

// The characters a plain key stops at: quotes, colon, blank, tab and line breaks.
constexpr uint64_t kKeyStops = (uint64_t(1) << u'"') | (uint64_t(1) << u'\'') | (uint64_t(1) << u':') |
                               (uint64_t(1) << u' ') | (uint64_t(1) << u'\t') | (uint64_t(1) << u'\r') |
                               (uint64_t(1) << u'\n');

bool isKeyStop(char16_t c)
{
    return c < 64 && ((kKeyStops >> c) & 1) != 0;
}

// A short run of characters compared in place; most keys and repeated values are short.
bool sameChars(const char16_t *a, const char16_t *b, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The keys and text values of one document share one block of characters, as large as the
// reply text (what is read from it never takes more room than it took in the text), instead
// of one heap block each. Every QString handed out holds its own reference to the block, so
// it is an ordinary QString to its callers: copies share it, and the block goes when the last
// string made from it goes. Keys are not strings: a dictionary keeps one reference to the
// block and its members view their keys in it.
class StringPool {
public:
    explicit StringPool(qsizetype capacity) : m_capacity(capacity)
    {
        if (capacity > kRecentFrom)
            m_recent = std::make_unique<Recent[]>(kRecentSlots);
    }
    StringPool(const StringPool &) = delete;
    StringPool &operator=(const StringPool &) = delete;
    ~StringPool()
    {
        if (!m_block)
            return;
        // Give back what was taken in advance at allocation and not handed out.
        const int unused = 1 + m_advance - m_handedOut;
        if (m_block->ref_.fetchAndAddOrdered(-unused) == unused)
            QTypedArrayData<char16_t>::deallocate(m_block);
    }

    QString make(QStringView chars)
    {
        const qsizetype size = chars.size();
        if (size == 0)
            return chars.toString(); // empty, as a copy would be
        const char16_t *at = place(chars);
        if (!at)
            return chars.toString();
        return share(at, size);
    }

    // The key's characters in the block, or, when they do not fit there, in `elsewhere`.
    QStringView makeKey(QStringView chars, QString &elsewhere)
    {
        if (chars.isEmpty())
            return QStringView();
        if (const char16_t *at = place(chars))
            return QStringView(at, chars.size());
        elsewhere = chars.toString();
        return QStringView(elsewhere);
    }

    // An empty string holding a reference to the block, for a dictionary whose keys lie there.
    QString keeper()
    {
        if (!m_block)
            return QString();
        return share(m_start, 0);
    }

private:
    static constexpr qsizetype kRecentFrom = 4096; // characters of text; replies stay below
    static constexpr qsizetype kRecentLength = 16;
    static constexpr size_t kRecentSlots = 256;
    static constexpr qsizetype kMaxAdvance = 1 << 30;

    struct Recent {
        const char16_t *at = nullptr;
        qsizetype size = 0;
    };

    // A string on the block. The block's count is raised once, at allocation, by as many as
    // this pool can hand out (every string handed out stands for at least one character of
    // the text, and so does every keeper), so these need no atomic step each.
    QString share(const char16_t *at, qsizetype size)
    {
        if (m_handedOut < m_advance)
            ++m_handedOut;
        else
            m_block->ref();
        return QString(QStringPrivate(m_block, const_cast<char16_t *>(at), size));
    }

    // Where the characters lie in the block, or null when they cannot be put there.
    const char16_t *place(QStringView chars)
    {
        const qsizetype size = chars.size();
        if (!m_recent || size > kRecentLength)
            return copy(chars);
        // A long text of many small objects repeats its keys and short values: the last one
        // seen with the same hash is shared, not copied again.
        const size_t slot =
            (size_t(size) * 31 + chars.front().unicode() * 7 + chars.back().unicode()) % kRecentSlots;
        Recent &recent = m_recent[slot];
        if (recent.size == size && sameChars(recent.at, chars.utf16(), size))
            return recent.at;
        const char16_t *at = copy(chars);
        if (at)
            recent = {at, size};
        return at;
    }

    const char16_t *copy(QStringView chars)
    {
        const qsizetype size = chars.size();
        if (!m_block) {
            auto [block, data] = QTypedArrayData<char16_t>::allocate(m_capacity);
            if (!block)
                return nullptr;
            m_block = block;
            m_advance = int(std::min(m_capacity, kMaxAdvance));
            m_block->ref_.storeRelease(1 + m_advance);
            m_start = data;
            m_next = data;
            m_left = m_capacity;
        }
        if (size + 1 > m_left)
            return nullptr; // only for keys cut off by the end of the text
        char16_t *const at = m_next;
        std::memcpy(at, chars.utf16(), size_t(size) * sizeof(char16_t));
        at[size] = u'\0'; // as every QString's characters are
        m_next += size + 1;
        m_left -= size + 1;
        return at;
    }

    qsizetype m_capacity;
    std::unique_ptr<Recent[]> m_recent; // for long texts only
    QTypedArrayData<char16_t> *m_block = nullptr;
    char16_t *m_start = nullptr;
    char16_t *m_next = nullptr;
    qsizetype m_left = 0;
    int m_advance = 0;
    int m_handedOut = 0;
};

} // namespace

// The position is 0-based here; "past the end" is m_pos >= size, as the 1-based
// position greater than the length.
class JsonReader {
public:
    explicit JsonReader(QStringView text) : m_text(text), m_strings(text.size() + 1) {}

    JsonDocument parse()
    {
        JsonDocument doc;
        m_pos = 0;
        SkipFiller();
        if (!within())
            return doc;
        if (at() == u'{')
            doc.dictionary = ReadObject(1);
        else if (at() == u'[')
            doc.collection = ReadArray(1);
        return doc;
    }

private:
    bool within() const { return m_pos < m_text.size(); }
    char16_t at() const { return m_text[m_pos].unicode(); }
    bool literalHere(QStringView literal) const
    {
        return m_text.size() - m_pos >= literal.size() && m_text.sliced(m_pos, literal.size()) == literal;
    }

    // Blanks, parentheses and comments. A line comment also ends at a lone "/", and a block
    // comment only at a "/" after an odd run of "*" counted from its start.
    void SkipFiller()
    {
        // Most calls stand on a token already; those return at once.
        if (within() && !isFillerChar(at()))
            return;
        SkipFillerFrom();
    }

    static bool isFillerChar(char16_t c)
    {
        constexpr uint64_t kFiller = (uint64_t(1) << u'\r') | (uint64_t(1) << u'\n') |
                                     (uint64_t(1) << u'\t') | (uint64_t(1) << u' ') | (uint64_t(1) << u'(') |
                                     (uint64_t(1) << u')') | (uint64_t(1) << u'/') | (uint64_t(1) << u'*');
        return c < 64 && ((kFiller >> c) & 1) != 0;
    }

    void SkipFillerFrom()
    {
        bool mark = false;
        bool comment = false;
        bool block = false;
        for (; within(); ++m_pos) {
            switch (at()) {
            case u'\r':
            case u'\n':
                if (!block) {
                    mark = false;
                    comment = false;
                }
                break;
            case u'\t':
            case u' ':
            case u'(':
            case u')':
                break;
            case u'/':
                if (!block) {
                    if (mark) {
                        mark = false;
                        comment = true;
                    } else {
                        mark = true;
                        comment = false;
                        block = false;
                    }
                } else if (mark) {
                    block = false;
                    mark = false;
                    comment = false;
                }
                break;
            case u'*':
                if (mark) {
                    mark = false;
                    comment = true;
                    block = true;
                } else {
                    mark = true;
                }
                break;
            default:
                if (!comment)
                    return;
                break;
            }
        }
    }

    // False when the value fails: a number that does not convert, or a container nested
    // deeper than kMaxDepth. `depth` is the level of the container asking.
    bool ReadValue(JsonValue &value, int depth)
    {
        SkipFiller();
        if (!within())
            return ReadNumber(value);
        switch (at()) {
        case u'{':
            if (depth >= kMaxDepth)
                return false;
            value = JsonValue::fromObject(ReadObject(depth + 1));
            return true;
        case u'[':
            if (depth >= kMaxDepth)
                return false;
            value = JsonValue::fromArray(ReadArray(depth + 1));
            return true;
        case u'"':
        case u'\'':
            value = JsonValue::fromText(ReadString());
            return true;
        case u't':
        case u'f':
            value = JsonValue::fromBool(ReadBoolean());
            return true;
        case u'n':
            value = ReadNull();
            return true;
        default:
            return ReadNumber(value);
        }
    }

    // Entered on "{". A failing member ends the object, which keeps what it had. Members
    // gather on the reader's stack and go into the dictionary in one block at the end.
    std::shared_ptr<Dictionary> ReadObject(int depth)
    {
        auto dict = std::make_shared<Dictionary>();
        const qsizetype base = m_members.size();
        const qsizetype holderBase = m_keyHolders.size();
        uint64_t seen = 0; // a bit for each key gathered, from its size and its ends
        auto done = [&] {
            moveInto(*dict, base, holderBase);
            return dict;
        };
        ++m_pos;
        for (;;) {
            SkipFiller();
            if (!within())
                return done();
            if (at() == u'}') {
                ++m_pos;
                return done();
            }
            if (at() == u',') {
                // After a comma a key follows, even a "}".
                ++m_pos;
                SkipFiller();
            }
            QString holder;
            const QStringView key = ReadKey(holder);
            JsonValue value;
            if (!ReadValue(value, depth))
                return done();
            if (!addMember(*dict, base, holderBase, seen, key, std::move(holder), std::move(value)))
                return done();
        }
    }

    // The members gathered from `base` on go into the dictionary, with what keeps their keys.
    void moveInto(Dictionary &dict, qsizetype base, qsizetype holderBase)
    {
        if (m_members.size() == base)
            return;
        if (dict.m_keyBlock.isNull())
            dict.m_keyBlock = m_strings.keeper();
        for (qsizetype i = holderBase; i < m_keyHolders.size(); ++i)
            dict.m_ownKeys.push_back(std::move(m_keyHolders[i]));
        while (m_keyHolders.size() > holderBase)
            m_keyHolders.removeLast();
        dict.adopt(m_members.data() + base, m_members.data() + m_members.size());
        while (m_members.size() > base)
            m_members.removeLast();
    }

    // False, and nothing added, for a key the object already holds. A large object moves
    // into its dictionary early, whose index keeps the check from growing with the size.
    // `holder` holds the key's characters when they are not in the shared block.
    bool addMember(Dictionary &dict, qsizetype base, qsizetype holderBase, uint64_t &seen, QStringView key,
                   QString holder, JsonValue &&value)
    {
        if (dict.Count() > 0) {
            if (dict.find(key))
                return false;
            if (!holder.isNull())
                dict.m_ownKeys.push_back(std::move(holder));
            else if (dict.m_keyBlock.isNull())
                dict.m_keyBlock = m_strings.keeper();
            dict.m_members.emplace_back(key, std::move(value));
            dict.indexFrom(dict.m_members.size() - 1);
            return true;
        }
        // Only a key whose bit is already set can be one gathered before.
        const qsizetype size = key.size();
        const size_t mix =
            size == 0 ? 0 : size_t(size) * 7 + key.front().unicode() + key.back().unicode() * 3u;
        const uint64_t bit = uint64_t(1) << (mix & 63);
        if (seen & bit) {
            for (qsizetype i = base; i < m_members.size(); ++i) {
                const QStringView other = m_members[i].keyView();
                if (other.size() == size && sameChars(other.utf16(), key.utf16(), size))
                    return false;
            }
        }
        seen |= bit;
        if (!holder.isNull())
            m_keyHolders.push_back(std::move(holder));
        m_members.emplace_back(key, std::move(value));
        if (m_members.size() - base >= qsizetype(Dictionary::kIndexFrom))
            moveInto(dict, base, holderBase);
        return true;
    }

    // Entered on "[". A failing element ends the array, which keeps what it had. Elements
    // gather on the reader's stack, as members do.
    std::shared_ptr<Collection> ReadArray(int depth)
    {
        auto list = std::make_shared<Collection>();
        const qsizetype base = m_items.size();
        auto done = [&] {
            list->adopt(m_items.data() + base, m_items.data() + m_items.size());
            while (m_items.size() > base)
                m_items.removeLast();
            return list;
        };
        ++m_pos;
        for (;;) {
            SkipFiller();
            if (!within())
                return done();
            if (at() == u']') {
                ++m_pos;
                return done();
            }
            if (at() == u',') {
                ++m_pos;
                SkipFiller();
            }
            const qsizetype start = m_pos;
            const char16_t first = within() ? at() : 0;
            JsonValue value;
            if (!ReadValue(value, depth))
                return done();
            // A wrong literal does not move the position; reading on would loop.
            if (m_pos == start && (first == u't' || first == u'f' || first == u'n'))
                return done();
            m_items.push_back(std::move(value));
        }
    }

    // Quoted or bare; quotes are dropped, blanks too (inside quotes as well), no escapes.
    // The key's characters lie in the shared block, or in `holder` when they do not fit there.
    QStringView ReadKey(QString &holder)
    {
        SkipFiller();
        if (QStringView key; ReadPlainQuotedKey(key, holder) || ReadPlainBareKey(key, holder))
            return key;
        QVarLengthArray<char16_t, 64> key;
        bool inDouble = false;
        bool inSingle = false;
        auto result = [&] { return m_strings.makeKey(QStringView(key.data(), key.size()), holder); };
        while (within()) {
            const char16_t c = at();
            switch (c) {
            case u'"':
            case u'\'': {
                ++m_pos;
                bool &flag = c == u'"' ? inDouble : inSingle;
                flag = !flag;
                if (flag)
                    break;
                SkipFiller();
                if (!within() || at() != u':')
                    return result();
                break;
            }
            case u':':
                ++m_pos;
                if (!inDouble && !inSingle)
                    return result();
                key.append(u':');
                break;
            case u'\r':
            case u'\n':
            case u'\t':
            case u' ':
                ++m_pos;
                break;
            default:
                key.append(c);
                ++m_pos;
                break;
            }
        }
        return result();
    }

    // A bare key, name:, holding neither quote, blank, line break nor tab: read as ReadKey
    // reads it, without a copy per character. False, with the position unmoved, otherwise.
    bool ReadPlainBareKey(QStringView &key, QString &holder)
    {
        const char16_t *const text = m_text.utf16();
        qsizetype end = m_pos;
        for (; end < m_text.size(); ++end) {
            const char16_t c = text[end];
            if (!isKeyStop(c))
                continue;
            if (c == u':')
                break;
            return false;
        }
        if (end >= m_text.size())
            return false;
        key = m_strings.makeKey(m_text.sliced(m_pos, end - m_pos), holder);
        m_pos = end + 1;
        return true;
    }

    // The common key, "name" or 'name' holding neither quote, blank, line break, tab nor
    // colon, then ":" after optional filler: read as ReadKey reads it, without a copy per
    // character. False, with the position unmoved, for every other key.
    bool ReadPlainQuotedKey(QStringView &key, QString &holder)
    {
        if (!within() || (at() != u'"' && at() != u'\''))
            return false;
        const char16_t quote = at();
        const qsizetype begin = m_pos + 1;
        const char16_t *const text = m_text.utf16();
        qsizetype end = begin;
        for (; end < m_text.size(); ++end) {
            const char16_t c = text[end];
            if (!isKeyStop(c))
                continue;
            if (c == quote)
                break;
            return false;
        }
        if (end >= m_text.size())
            return false;
        const qsizetype start = m_pos;
        m_pos = end + 1;
        SkipFiller();
        if (!within() || at() != u':') {
            // ReadKey would stop here too, with the same key; keep its exact path all the same.
            m_pos = start;
            return false;
        }
        ++m_pos;
        key = m_strings.makeKey(m_text.sliced(begin, end - begin), holder);
        return true;
    }

    // To the next `quote` or backslash, or to the end.
    void skipPlain(char16_t quote)
    {
        const char16_t *const text = m_text.utf16();
        m_pos = findQuoteOrBackslash(text + m_pos, text + m_text.size(), quote) - text;
    }

    QString ReadString()
    {
        SkipFiller();
        const char16_t quote = at();
        ++m_pos;
        // Most values hold no escape: one copy straight out of the reply.
        const qsizetype begin = m_pos;
        skipPlain(quote);
        if (within() && at() == quote) {
            ++m_pos;
            return m_strings.make(m_text.sliced(begin, m_pos - 1 - begin));
        }
        cStringBuilder text;
        if (m_pos > begin)
            text.Append(m_text.sliced(begin, m_pos - begin));
        while (within()) {
            // Plain characters go in as one run.
            const qsizetype run = m_pos;
            skipPlain(quote);
            if (m_pos > run)
                text.Append(m_text.sliced(run, m_pos - run));
            if (!within())
                break;
            if (at() == quote) {
                ++m_pos;
                return text.toString();
            }

            ++m_pos; // the backslash
            if (!within())
                break;
            char16_t unit = 0;
            switch (at()) {
            case u'"':
            case u'\\':
            case u'/':
            case u'\'':
                unit = at();
                break;
            case u'b':
                unit = u'\b';
                break;
            case u'f':
                unit = u'\f';
                break;
            case u'n':
                unit = u'\n';
                break;
            case u'r':
                unit = u'\r';
                break;
            case u't':
                unit = u'\t';
                break;
            case u'u': {
                // One unit from the leading hex digits of the next four characters; the
                // position moves by four whatever they were.
                ++m_pos;
                const qsizetype avail = std::min<qsizetype>(4, m_text.size() - m_pos);
                uint32_t code = 0;
                for (qsizetype k = 0; k < avail; ++k) {
                    const int h = hexValue(m_text[m_pos + k].unicode());
                    if (h < 0)
                        break;
                    code = code * 16 + uint32_t(h);
                }
                const char16_t u16 = char16_t(code);
                text.Append(QStringView(&u16, 1));
                m_pos = std::min<qsizetype>(m_pos + 4, m_text.size());
                continue;
            }
            default:
                // Not an escape: the character is read as an ordinary one next.
                continue;
            }
            text.Append(QStringView(&unit, 1));
            ++m_pos;
        }
        return text.toString();
    }

    // False when the collected text does not convert. A number cut off by the end of the
    // text is the empty value, never converted.
    bool ReadNumber(JsonValue &value)
    {
        SkipFiller();
        const qsizetype start = m_pos;
        while (within()) {
            if (isNumberChar(at())) {
                ++m_pos;
                continue;
            }
            Decimal d;
            if (Decimal::fromText(m_text.sliced(start, m_pos - start), d) != Decimal::Conversion::Ok)
                return false;
            value = JsonValue::fromDecimal(d);
            return true;
        }
        value = JsonValue();
        return true;
    }

    // A wrong literal gives false without moving.
    bool ReadBoolean()
    {
        if (literalHere(u"true")) {
            m_pos += 4;
            return true;
        }
        if (literalHere(u"false"))
            m_pos += 5;
        return false;
    }

    // A wrong literal gives the empty value without moving.
    JsonValue ReadNull()
    {
        if (literalHere(u"null")) {
            m_pos += 4;
            return JsonValue::null();
        }
        return JsonValue();
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    StringPool m_strings;
    // Members and elements of the containers being read; a reply's fit in the inline part.
    QVarLengthArray<JsonMember, 32> m_members;
    QVarLengthArray<QString, 4> m_keyHolders; // for keys whose characters are not in m_strings
    QVarLengthArray<JsonValue, 16> m_items;
};

JsonDocument ParseJson(const QString &text)
{
    return JsonReader(text).parse();
}

} // namespace zelvar
