#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

// How every benchmark here reports: five runs of each, and at the end a summary of the fastest and
// the median run in wall-clock and in CPU time, with the machine's load before and after, since
// the machine these run on is often shared. Pairs of a measure and its baseline are summed up as
// ratios; benchmarks that take a size (BM_x/1000) are also laid out as a table of sizes.
namespace bench {

// A run's time for the summary: the mean over its iterations, as Google Benchmark reports it.
inline double min_of(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Five runs, each of at least `min_seconds` (Google Benchmark picks the iterations), reported
// as their aggregates only: mean, median, deviation and min.
inline benchmark::internal::Benchmark* five_runs(benchmark::internal::Benchmark* b,
                                                 double min_seconds = 0.2) {
    return b->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", min_of)
        ->MinTime(min_seconds)
        ->Unit(benchmark::kMillisecond);
}

// Five runs of one iteration each, for work that takes seconds (transfers, child processes),
// timed by the wall clock.
inline benchmark::internal::Benchmark* five_single_runs(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)
        ->Iterations(1)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", min_of)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// The load averages over 1, 5 and 15 minutes, as uptime shows them.
inline std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one.empty() ? std::string("unknown") : one + ", " + five + ", " + fifteen;
}

// A measure against its baseline, by benchmark name, printed as measure / baseline. A baseline
// that runs in a child process (the curl program) has no CPU time of ours to compare.
struct Ratio {
    std::string measure;
    std::string baseline;
    bool compare_cpu = true;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(std::vector<Ratio> ratios = {})
        : m_ratios(std::move(ratios)), m_load_before(load_average()) {}

    bool ReportContext(const Context& context) override {
        std::printf("load average before: %s\n", m_load_before.c_str());
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred)
                continue;
            if (run.aggregate_name != "min" && run.aggregate_name != "median")
                continue;
            Figures& f = figure(run.run_name.function_name, run.run_name.args);
            const double scale = to_ms(run.time_unit);
            const double real = run.GetAdjustedRealTime() * scale;
            const double cpu = run.GetAdjustedCPUTime() * scale;
            if (run.aggregate_name == "min") {
                f.real_min = real;
                f.cpu_min = cpu;
            } else {
                f.real_median = real;
                f.cpu_median = cpu;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary: 5 runs each, milliseconds, min / median\n");
        std::printf("load average before: %s; after: %s (2 cores: above 2 means waiting)\n",
                    m_load_before.c_str(), load_average().c_str());
        std::printf("%-44s %21s %21s\n", "benchmark", "wall", "cpu");
        for (const auto& [name, f] : m_order)
            std::printf("%-44s %21s %21s\n", name.c_str(),
                        pair(f->real_min, f->real_median).c_str(),
                        pair(f->cpu_min, f->cpu_median).c_str());
        print_tables();
        for (const Ratio& ratio : m_ratios) {
            const Figures* a = find(ratio.measure);
            const Figures* b = find(ratio.baseline);
            if (!a || !b || b->real_min <= 0 || b->real_median <= 0)
                continue;
            std::printf("%s / %s: wall %.2fx min, %.2fx median", ratio.measure.c_str(),
                        ratio.baseline.c_str(), a->real_min / b->real_min,
                        a->real_median / b->real_median);
            if (ratio.compare_cpu && b->cpu_min > 0 && b->cpu_median > 0)
                std::printf("; cpu %.2fx min, %.2fx median", a->cpu_min / b->cpu_min,
                            a->cpu_median / b->cpu_median);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Figures {
        double real_min = 0, real_median = 0, cpu_min = 0, cpu_median = 0;
    };

    static double to_ms(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1;
        case benchmark::kSecond:
            return 1e3;
        }
        return 1;
    }

    static std::string pair(double min, double median) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f / %.1f", min, median);
        return text;
    }

    Figures& figure(const std::string& function, const std::string& args) {
        const std::string name = args.empty() ? function : function + "/" + args;
        auto [it, added] = m_figures.try_emplace(name);
        if (added) {
            m_order.emplace_back(name, &it->second);
            if (!args.empty()) {
                if (std::find(m_families.begin(), m_families.end(), function) == m_families.end())
                    m_families.push_back(function);
                if (std::find(m_sizes.begin(), m_sizes.end(), args) == m_sizes.end())
                    m_sizes.push_back(args);
            }
        }
        return it->second;
    }

    const Figures* find(const std::string& name) const {
        const auto it = m_figures.find(name);
        return it == m_figures.end() ? nullptr : &it->second;
    }

    // Sizes down, benchmarks across: wall-clock min / median.
    void print_tables() const {
        if (m_families.empty())
            return;
        std::printf("\nBy size, wall-clock ms, min / median\n%-12s", "size");
        for (const std::string& family : m_families)
            std::printf(" %24s", family.c_str());
        std::printf("\n");
        for (const std::string& size : m_sizes) {
            std::printf("%-12s", size.c_str());
            for (const std::string& family : m_families) {
                const Figures* f = find(family + "/" + size);
                std::printf(" %24s", f ? pair(f->real_min, f->real_median).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    std::vector<Ratio> m_ratios;
    std::string m_load_before;
    std::map<std::string, Figures> m_figures;
    std::vector<std::pair<std::string, const Figures*>> m_order;
    std::vector<std::string> m_families;
    std::vector<std::string> m_sizes;
};

// main() of a benchmark program: runs what the command line selects and prints the summary.
inline int run_benchmarks(int argc, char** argv, std::vector<Ratio> ratios = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
