// The four lookups: their table, the lookup of one item, result lines and stop rules.
#pragma once

#include "service/Json.h"

#include <QString>
#include <span>

namespace zelvar {

enum class LookupKind { card, mob, uid, ip };

struct LookupKindInfo {
    LookupKind kind;
    const char *optionName;     // object name of its option button, "Option1"
    const char16_t *optionText; // caption of that button, u"银行卡归属地"
    const char *endpointPath;   // "/pcbatch/query_bank.php"
    const char *bodyKey;        // "card="
    const char *classifierWord; // word of the single-query classifier, "card"
};

// The one table of the four kinds, in the order card, mob, uid, ip. The query window finds
// its option buttons through it too.
std::span<const LookupKindInfo> allKinds();
const LookupKindInfo &kindInfo(LookupKind kind);
const LookupKindInfo *kindByWord(const QString &classifierWord); // nullptr for an unknown word
const LookupKindInfo *kindByOptionName(const QString &optionName); // "Option1"...; nullptr if none

// A reply as the lookup of one item got it.
struct LookupReply {
    QString text;      // the decoded reply text (empty when there was none)
    JsonDocument json; // ParseJson of the text
    bool isObject() const { return json.isObject(); }
    // The reply's object; an empty dictionary when the reply is no JSON object.
    const Dictionary &object() const;
};

// Form body, PostBody to the kind's endpoint, ParseJson. The item is sent as given.
LookupReply lookupItem(LookupKind kind, const QString &item);

bool isSuccess(const Dictionary &reply);                // "RESULT" as text is exactly "1"
QString failureReason(const Dictionary &reply);         // [MESSAGE] as text
QString successLine(LookupKind kind, const QString &item, const Dictionary &reply);
QString failureLine(LookupKind kind, const QString &item, const Dictionary &reply);
bool stopsBatch(LookupKind kind, const QString &reason); // whether a failure reason ends a run

} // namespace zelvar
