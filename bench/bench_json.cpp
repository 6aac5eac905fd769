// The JSON reader beside nlohmann::json, RapidJSON and QJsonDocument on the same replies.
#include "bench/replies.h"
#include "service/Exchange.h"
#include "service/Json.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

using namespace zelvar;

namespace {

void ours(benchmark::State &state, const bench::Reply &reply)
{
    if (!ParseJson(reply.lenient).isObject()) {
        state.SkipWithError("not read as an object");
        return;
    }
    for (auto _ : state) {
        JsonDocument doc = ParseJson(reply.lenient);
        benchmark::DoNotOptimize(doc.dictionary.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reply.lenient.toUtf8().size());
}

// Ours as the lookups use it: the reply's UTF-8 bytes decoded, then read (the peers below start
// from bytes too).
void oursFromBytes(benchmark::State &state, const bench::Reply &reply)
{
    const QByteArray bytes = reply.lenient.toUtf8();
    const QString charset = QStringLiteral("utf-8");
    for (auto _ : state) {
        JsonDocument doc = ParseJson(BytesToBstr(bytes, charset).value_or(QString()));
        benchmark::DoNotOptimize(doc.dictionary.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void nlohmannJson(benchmark::State &state, const bench::Reply &reply)
{
    const std::string text = reply.strict.toStdString();
    if (!nlohmann::json::accept(text)) {
        state.SkipWithError("strict form rejected");
        return;
    }
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void rapidJson(benchmark::State &state, const bench::Reply &reply)
{
    const std::string text = reply.strict.toStdString();
    if (rapidjson::Document check; check.Parse(text.c_str(), text.size()).HasParseError()) {
        state.SkipWithError("strict form rejected");
        return;
    }
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void qtJson(benchmark::State &state, const bench::Reply &reply)
{
    const QByteArray text = reply.strict.toUtf8();
    if (!QJsonDocument::fromJson(text).isObject()) {
        state.SkipWithError("strict form rejected");
        return;
    }
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc.isObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

const int registered = [] {
    static const std::vector<bench::Reply> replies = bench::benchmarkReplies();
    for (const bench::Reply &r : replies) {
        const std::string n = r.name;
        benchmark::RegisterBenchmark(("json/zelvar/" + n).c_str(), ours, r);
        benchmark::RegisterBenchmark(("json/zelvar-from-bytes/" + n).c_str(), oursFromBytes, r);
        benchmark::RegisterBenchmark(("json/nlohmann/" + n).c_str(), nlohmannJson, r);
        benchmark::RegisterBenchmark(("json/rapidjson/" + n).c_str(), rapidJson, r);
        benchmark::RegisterBenchmark(("json/qjsondocument/" + n).c_str(), qtJson, r);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
