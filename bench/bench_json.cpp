// The JSON reader beside nlohmann::json, RapidJSON and QJsonDocument, every one of them given
// the same UTF-8 bytes, as the service sends them.
// Usage: bench_json [--tiny] [Google Benchmark flags]
//   --tiny: the large file at 40 KB instead of 4 MB (only to check the benchmark still runs)
#include "bench/replies.h"
#include "service/Exchange.h"
#include "service/Json.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <cstring>
#include <vector>

using namespace zelvar;

namespace {

// Judged: from the reply's bytes, decoding included, as the lookups read a reply.
void ours(benchmark::State &state, const bench::Reply &reply)
{
    // The encoding to UTF-8 happens once, ahead of the loop, so an iteration pays for BytesToBstr
    // and ParseJson but not for building the input.
    const QByteArray bytes = reply.lenient.toUtf8();
    const QString charset = QStringLiteral("utf-8");
    // A trial read first: a reply that gives no container would otherwise be timed as a very quick
    // success. After SkipWithError the function must return without entering the loop.
    if (ParseJson(BytesToBstr(bytes, charset).value_or(QString())).isNone()) {
        state.SkipWithError("no container read");
        return;
    }
    for (auto _ : state) {
        JsonDocument doc = ParseJson(BytesToBstr(bytes, charset).value_or(QString()));
        // Both pointers are handed over so the compiler cannot drop the parse as unused. doc dies
        // at the end of each pass, so freeing the tree is timed too, as in the other readers'
        // loops.
        benchmark::DoNotOptimize(doc.dictionary.get());
        benchmark::DoNotOptimize(doc.collection.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// For information: the reader alone, on text already decoded.
void oursFromText(benchmark::State &state, const bench::Reply &reply)
{
    // The text is held as UTF-16, but the rate is reckoned on its UTF-8 size, so that bytes per
    // second compare directly with those of ours.
    const qsizetype bytes = reply.lenient.toUtf8().size();
    if (ParseJson(reply.lenient).isNone()) {
        state.SkipWithError("no container read");
        return;
    }
    for (auto _ : state) {
        JsonDocument doc = ParseJson(reply.lenient);
        benchmark::DoNotOptimize(doc.dictionary.get());
        benchmark::DoNotOptimize(doc.collection.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void nlohmannJson(benchmark::State &state, const bench::Reply &reply)
{
    const std::string text = reply.strict.toStdString();
    // accept reports bad input as false, whereas parse in the loop would throw.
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
    // The trial document lives only as long as this if statement; the loop makes a new one per
    // pass, so no pass gains from memory an earlier one had allocated.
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
    // fromJson does not throw; a null document is how it reports a parse error.
    if (QJsonDocument::fromJson(text).isNull()) {
        state.SkipWithError("strict form rejected");
        return;
    }
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc.isObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void registerAll(qsizetype fileBytes)
{
    // Being static, the list is built on the first call only: a second call with another fileBytes
    // would register the first replies again.
    static const std::vector<bench::Reply> replies = bench::benchmarkReplies(fileBytes);
    for (const bench::Reply &r : replies) {
        const std::string n = r.name;
        // The name runs json/reader/reply, so --benchmark_filter=json/rapidjson/ picks one reader
        // over all replies.
        benchmark::RegisterBenchmark(("json/zelvar/" + n).c_str(), ours, r);
        benchmark::RegisterBenchmark(("json/zelvar-text/" + n).c_str(), oursFromText, r);
        benchmark::RegisterBenchmark(("json/nlohmann/" + n).c_str(), nlohmannJson, r);
        benchmark::RegisterBenchmark(("json/rapidjson/" + n).c_str(), rapidJson, r);
        benchmark::RegisterBenchmark(("json/qjsondocument/" + n).c_str(), qtJson, r);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    bool tiny = false;
    for (int i = 0; i < argc; ++i) {
        // --tiny is kept out of args because the library does not know it and
        // ReportUnrecognizedArguments would end the run over it. argv[0] passes through, as
        // Initialize expects the program name first.
        if (std::strcmp(argv[i], "--tiny") == 0)
            tiny = true;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered
    // by then. The sizes are 40,000 and 4,000,000 bytes.
    registerAll(tiny ? 40 * 1000 : 4 * 1000 * 1000);
    // Initialize takes out the flags it recognises and lowers count to match, so whatever remains
    // after the program name is a mistyped or foreign argument.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
