// The lenient JSON reader for service replies: ParseJson, JsonValue, Dictionary, Collection.
#pragma once

#include "service/Decimal.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace zelvar {

class Dictionary;
class Collection;

class JsonValue {
public:
    enum class Kind { Empty, Null, Text, Number, Boolean, Object, Array };

    JsonValue() = default; // the empty value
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

    const QString &text() const { return m_text; }           // Kind::Text
    const Decimal &decimal() const { return m_decimal; }     // Kind::Number
    bool boolean() const { return m_bool; }                  // Kind::Boolean
    const std::shared_ptr<Dictionary> &object() const { return m_object; }
    const std::shared_ptr<Collection> &array() const { return m_array; }

private:
    Kind m_kind = Kind::Empty;
    QString m_text;
    Decimal m_decimal;
    bool m_bool = false;
    std::shared_ptr<Dictionary> m_object;
    std::shared_ptr<Collection> m_array;
};

// A JSON object: keys compared exactly, case included; a missing key reads as empty.
class Dictionary {
public:
    JsonValue Item(const QString &key) const;
    bool Exists(const QString &key) const;
    int Count() const;
    // Adds a member; false (and nothing added) when the key is already present.
    bool Add(QString key, JsonValue value);
    const std::vector<std::pair<QString, JsonValue>> &members() const { return m_members; }

private:
    const JsonValue *find(const QString &key) const;

    // Replies are small, so a linear search; a large object gets an index, so that a long
    // text cannot make reading quadratic.
    static constexpr size_t IndexFrom = 16;
    static constexpr size_t InitialCapacity = 8; // members of the largest lookup reply
    std::vector<std::pair<QString, JsonValue>> m_members;
    QHash<QString, size_t> m_index; // filled once m_members reaches IndexFrom
};

// A JSON array, counted from 1.
class Collection {
public:
    JsonValue Item(int index) const; // 1-based; out of range gives the empty value
    int Count() const;
    void Add(JsonValue value);

private:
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
