// The lenient JSON reader for service replies: ParseJson, JsonValue, Dictionary, Collection.
#pragma once

#include "service/Decimal.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zelvar {

class Dictionary;
class Collection;

class JsonValue {
public:
    enum class Kind : uint8_t { Empty, Null, Text, Number, Boolean, Object, Array };

    JsonValue() noexcept {} // the empty value
    JsonValue(const JsonValue &other);
    JsonValue(JsonValue &&other) noexcept { moveFrom(other); }
    JsonValue &operator=(const JsonValue &other) { return *this = JsonValue(other); }
    JsonValue &operator=(JsonValue &&other) noexcept
    {
        if (this != &other) {
            destroy();
            moveFrom(other);
        }
        return *this;
    }
    ~JsonValue() { destroy(); }

    static JsonValue null();
    static JsonValue fromText(QString text);
    static JsonValue fromDecimal(Decimal d);
    static JsonValue fromBool(bool b);
    static JsonValue fromObject(std::shared_ptr<Dictionary> d);
    static JsonValue fromArray(std::shared_ptr<Collection> c);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }

    // The value as text, the way result lines read it: a string unchanged, a decimal in
    // plain digits, "true"/"false", and the empty text for null, empty, objects and arrays.
    QString toText() const;

    // Each gives the empty text, zero, false or no container for a value of another kind.
    const QString &text() const;                       // Kind::Text
    const Decimal &decimal() const;                    // Kind::Number
    bool boolean() const { return m_bool; }            // Kind::Boolean
    const std::shared_ptr<Dictionary> &object() const; // Kind::Object
    const std::shared_ptr<Collection> &array() const;  // Kind::Array

private:
    // Values are moved a few times while a reply is read, so these stay inline.
    void destroy() noexcept
    {
        if (m_kind == Kind::Empty) // most often: a value moved from
            return;
        if (m_kind == Kind::Text)
            m_text.~QString();
        else if (m_kind == Kind::Object)
            m_object.~shared_ptr();
        else if (m_kind == Kind::Array)
            m_array.~shared_ptr();
        m_kind = Kind::Empty;
    }
    // Leaves `other` empty; this value must hold nothing yet. Each payload (QString,
    // shared_ptr, Decimal) can move to another address as its bytes, the way Qt's containers
    // move QStrings, so a move is a copy of the bytes and `other` forgets what it held: no
    // branch on the kind, and values are moved several times while a reply is read.
    void moveFrom(JsonValue &other) noexcept
    {
        std::memcpy(static_cast<void *>(this), static_cast<const void *>(&other), sizeof(JsonValue));
        other.m_kind = Kind::Empty;
        other.m_bool = false;
    }

    // One payload at a time: a container reply holds many values, so each stays small.
    Kind m_kind = Kind::Empty;
    bool m_bool = false;
    union {
        QString m_text;
        Decimal m_decimal;
        std::shared_ptr<Dictionary> m_object;
        std::shared_ptr<Collection> m_array;
    };
};

// One member of a Dictionary. The key's characters stay in storage its dictionary keeps.
class JsonMember {
public:
    JsonMember() = default;
    JsonMember(QStringView key, JsonValue &&value) : m_key(key), m_value(std::move(value)) {}

    QString key() const { return m_key.toString(); } // a copy of its own
    QStringView keyView() const { return m_key; }    // valid while the dictionary lives
    const JsonValue &value() const { return m_value; }

private:
    QStringView m_key;
    JsonValue m_value;
};

// A JSON object: keys compared exactly, case included; a missing key reads as empty.
class Dictionary {
public:
    JsonValue Item(const QString &key) const;
    bool Exists(const QString &key) const;
    int Count() const;
    // Adds a member; false (and nothing added) when the key is already present.
    bool Add(QString key, JsonValue value);
    const std::vector<JsonMember> &members() const { return m_members; }

private:
    friend class JsonReader;
    // Takes members read elsewhere, keys known to be distinct, in one exactly sized block.
    // Their keys lie in `keys` (which the dictionary keeps) or in strings already kept.
    void adopt(JsonMember *first, JsonMember *last);
    void indexFrom(size_t first);
    const JsonValue *find(QStringView key) const;

    // Replies are small, so a linear search; a large object gets an index, so that a long
    // text cannot make reading quadratic.
    static constexpr size_t kIndexFrom = 16;
    std::vector<JsonMember> m_members;
    QHash<QStringView, size_t> m_index; // filled once m_members reaches kIndexFrom
    // Where the keys' characters live: the reader's shared block of characters, and the
    // strings of keys that came from elsewhere.
    QString m_keyBlock;
    std::vector<QString> m_ownKeys;
};

// A JSON array, counted from 1.
class Collection {
public:
    JsonValue Item(int index) const; // 1-based; out of range gives the empty value
    int Count() const;
    void Add(JsonValue value);

private:
    friend class JsonReader;
    // Takes elements read elsewhere, in one exactly sized block.
    void adopt(JsonValue *first, JsonValue *last);

    std::vector<JsonValue> m_items;
};

// What ParseJson gives: the top-level Dictionary, or the top-level Collection, or neither.
struct JsonDocument {
    std::shared_ptr<Dictionary> dictionary;
    std::shared_ptr<Collection> collection;
    bool isObject() const { return dictionary != nullptr; }
    bool isNone() const { return !dictionary && !collection; }
};

// Lenient: single quotes, bare keys, missing commas, parentheses and comments are accepted.
// Never fails: malformed text gives the containers as far as they were read, or neither when
// the text does not start with "{" or "[". Containers nest at most 512 levels deep.
JsonDocument ParseJson(const QString &text);

} // namespace zelvar
