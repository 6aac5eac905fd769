// Shared pieces of the benchmark drivers: arguments, the service, clocks and statistics.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace zelvar::bench {

// "--name value" options and the positional arguments around them.
class Arguments {
public:
    Arguments(int argc, char **argv);
    QString value(const char *name, const QString &fallback = QString()) const;
    long number(const char *name, long fallback) const;
    const QStringList &positional() const { return m_positional; }

private:
    QStringList m_names;
    QStringList m_values;
    QStringList m_positional;
};

// The bench account of the stand-in: enough points for every run.
inline const QString kBenchMobile = QStringLiteral("13700137000");
inline const QString kBenchPassword = QStringLiteral("zelvar-bench");

// Points the exchange at the service and trusts the given CA besides the system store.
void useService(const QString &origin, const QString &caFile);
// A real sign-in through PostBody; the reply text when it is refused, empty on success.
QString signIn(const QString &mobile, const QString &password);

// Distinct mobile numbers the stand-in answers with a success, for items 0 to 39,999.
QString benchMobile(int index);
// Writes count such numbers, one a line ending in CR LF; false when the file cannot be written.
bool writeMobileItems(const QString &path, int count);

qint64 monotonicNs(); // CLOCK_MONOTONIC, comparable across processes
double cpuMs();       // user + system time of this process so far
double peakRssMb();   // ru_maxrss

double median(std::vector<double> values);
double percentile(std::vector<double> values, double p); // nearest rank, p in (0, 100]
double mean(const std::vector<double> &values);

} // namespace zelvar::bench
