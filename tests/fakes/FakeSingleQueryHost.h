// A single-query host held in memory: the input box is a string, and every call the query
// makes is recorded in order, so its rules can be checked without a window.
#pragma once

#include "lookup/SingleQuery.h"

#include <QStringList>

namespace zelvar::test {

class FakeSingleQueryHost final : public SingleQueryHost {
public:
    explicit FakeSingleQueryHost(const QString &typed) : text(typed) {}

    QString text; // the input box
    // In order: "input", "setInput <text>", "request out", "request back", "result <text>",
    // "message <text>". Mutable: reading the input box is a call too.
    mutable QStringList calls;

    QString input() const override
    {
        calls << QStringLiteral("input");
        return text;
    }
    void setInput(const QString &cleaned) override
    {
        text = cleaned;
        calls << QStringLiteral("setInput ") + cleaned;
    }
    void setResult(const QString &result) override { calls << QStringLiteral("result ") + result; }
    void showMessage(const QString &message) override { calls << QStringLiteral("message ") + message; }
    void setRequestOut(bool out) override
    {
        calls << (out ? QStringLiteral("request out") : QStringLiteral("request back"));
    }
};

} // namespace zelvar::test
