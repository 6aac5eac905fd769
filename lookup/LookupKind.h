// The four lookups: their table, the lookup of one item, result lines and stop rules.
#pragma once

#include "service/Exchange.h"
#include "service/Json.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace zelvar {

// The order of the rows of allKinds().
enum class LookupKind { card, mob, uid, ip };

// The shape of an item of one kind, as the import and the single query guess a kind from it.
struct KindShape {
    qsizetype minCharacters = 0; // a length in characters from min to max; 0 to 0: no length rule
    qsizetype maxCharacters = 0;
    bool dotted = false; // a dot anywhere in the item
    // The single query takes an item of this length for this kind even with a dot in it (a
    // dotted 11-character text is a mobile number). Only the first digit kinds have it: a new
    // length rule leaves dotted text to the dotted kind.
    bool lengthBeatsDot = false;
};

// One value of a kind's success line: what stands before it, the reply key it is read from,
// and its column when result lines are read back into a workbook.
struct LineField {
    const char16_t *separator; // u"-", or a label such as u"-Luhn校验:"
    const char16_t *replyKey;  // u"bankname"
    const char16_t *header;    // u"发卡行"
};

// Everything that differs between the kinds, one row each.
struct LookupKindInfo {
    LookupKind kind;
    const char *optionName;     // object name of its option button, "Option1"
    const char16_t *optionText; // caption of that button, u"银行卡归属地"
    const char *endpointPath;   // "/pcbatch/query_bank.php"
    const char *bodyKey;        // "card="
    const char *classifierWord; // word of the single-query classifier, "card"
    const char *recordName;     // the kind's name in a batch stop record, "card"
    KindShape shape;
    const char16_t *itemHeader; // the item's column when lines are read back, u"卡号"
    // The success line: the item, then each field's separator and value, nothing between.
    std::span<const LineField> fields;
    const char16_t *failureSeparator; // between the item and the reason of a failure line
    // The reason's column when lines are read back; nullptr when a failure cannot be told from
    // a success, so the reason shares the one field's column.
    const char16_t *failureHeader;
    // Whether a failure's reason ends a batch run of the kind.
    bool (*stopsBatch)(const QString &reason);
};

// The one table of the four kinds, in the order of LookupKind. The query window makes its
// option buttons from it.
std::span<const LookupKindInfo> allKinds();
// The rows in the window's order, by option name ("Option1" first), which is not the table's:
// the option buttons and the sheets of an exported workbook come in this order.
std::vector<const LookupKindInfo *> kindsInWindowOrder();
const LookupKindInfo &kindInfo(LookupKind kind); // a value outside the enum is a fault: it aborts
const LookupKindInfo *kindByWord(const QString &classifierWord);   // nullptr for an unknown word
const LookupKindInfo *kindByOptionName(const QString &optionName); // "Option1"...; nullptr if none
const LookupKindInfo *kindByRecordName(QByteArrayView recordName); // nullptr for an unknown name

// Length in characters: a character outside the BMP counts once. Both shape rules count so.
qsizetype characterCount(QStringView text);
// The kind whose shape the item has, nullptr for none. The two guesses differ only in what
// wins: for the single query a length rule with lengthBeatsDot wins over the dot; for the
// import the dot wins. The rows are the table's unless given.
const LookupKindInfo *kindBySingleQueryShape(QStringView item);
const LookupKindInfo *kindBySingleQueryShape(QStringView item, std::span<const LookupKindInfo> rows);
const LookupKindInfo *kindByImportShape(QStringView item);

// Whether two rows' shapes could both take one item: length ranges that meet, or two dotted
// kinds. The table is checked with it when it is compiled.
constexpr bool shapesOverlap(const KindShape &a, const KindShape &b)
{
    const bool bothLengths = a.maxCharacters > 0 && b.maxCharacters > 0;
    return (bothLengths && a.minCharacters <= b.maxCharacters && b.minCharacters <= a.maxCharacters) ||
           (a.dotted && b.dotted);
}
constexpr bool anyShapesOverlap(std::span<const LookupKindInfo> rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (shapesOverlap(rows[i].shape, rows[j].shape))
                return true;
        }
    }
    return false;
}

// A reply as the lookup of one item got it.
struct LookupReply {
    QString text;                                     // the decoded reply text (empty when there was none)
    JsonDocument json;                                // ParseJson of the text
    std::chrono::steady_clock::time_point answeredAt; // when the reply was in (lastReplyAt)
    ExchangeFailure failure = ExchangeFailure::None;  // why there was none (lastExchangeFailure)
    bool isObject() const { return json.isObject(); }
    // The reply's object; an empty dictionary when the reply is no JSON object.
    const Dictionary &object() const;
};

// Form body, PostBody to the kind's endpoint, ParseJson. The item is sent as given.
LookupReply lookupItem(LookupKind kind, const QString &item);
// The reply of the lookup whose request is out right now, its transfer finished without the event
// loop (finishAwaitedExchange): for a program being ended from under it. None when no request is
// out.
std::optional<LookupReply> finishAwaitedLookup();

bool isSuccess(const Dictionary &reply);        // "RESULT" as text is exactly "1"
QString failureReason(const Dictionary &reply); // [MESSAGE] as text
QString successLine(LookupKind kind, const QString &item, const Dictionary &reply);
QString failureLine(LookupKind kind, const QString &item, const Dictionary &reply);
bool stopsBatch(LookupKind kind, const QString &reason); // whether a failure reason ends a run

} // namespace zelvar
