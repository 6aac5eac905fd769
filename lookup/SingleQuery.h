// The single query: one typed item, its kind guessed from its shape, the answer in one box.
#pragma once

#include <QString>

namespace zelvar {

// What the single query reads and writes; the query window implements it over its controls.
struct SingleQueryHost {
    virtual ~SingleQueryHost() = default;
    virtual QString input() const = 0;                 // the text of the input box
    virtual void setInput(const QString &text) = 0;    // write the cleaned text back
    virtual void setResult(const QString &text) = 0;   // replace the result box's text
    virtual void showMessage(const QString &text) = 0; // a modal box, OK only
    virtual void setRequestOut(bool out) = 0;          // the lookup's request went out / is back
};

// The classifier word for a cleaned input: "card", "mob", "ip", "sfz", or empty for none.
QString singleQueryWord(const QString &cleaned);

// One click of the single-query button.
void runSingleQuery(SingleQueryHost &host);

} // namespace zelvar
