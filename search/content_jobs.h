// The content tests of a search run on worker threads, ahead of the walk that takes their
// results in order. Each test reads one file through its own opened data reader; only readers
// that read concurrently (RecordDataReader::ReadsConcurrently) are handed over, every other one
// is read on the walk's thread as before.
#pragma once
#include <atomic>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reader/data_reader.h"
#include "search/content.h"

// Whether the data of an opened reader holds any pattern of `matcher`: its bytes in file order
// through a ContentWindow, up to the first find, a failed read, or (when given) `stop` set.
bool SearchOpenedData(recovery::RecordDataReader& reader, const ContentMatcher& matcher,
                      const std::atomic<bool>* stop = nullptr);

// The threads a search runs its content tests on, besides the walk's own: SetSearchThreads(n)
// with n > 1 asks for n, 1 for none (every test on the walk's thread), 0 (the default) for as
// many as the processor has, at most kMaxSearchThreads.
constexpr unsigned kMaxSearchThreads = 8;
void SetSearchThreads(unsigned n);
unsigned SearchThreads();

// Files are handed over in batches, consecutive in the walk's order: a batch is begun once it
// holds kBatchBytes of data or kBatchReaders files, so that a folder of small files costs a
// hand-over per batch rather than per file.
class ContentJobs {
public:
    static constexpr uint64_t kBatchBytes = uint64_t{1} << 20;
    static constexpr size_t kBatchReaders = 64;

    // Up to `workers` threads, started with the first batch.
    ContentJobs(const ContentMatcher& matcher, unsigned workers);
    ~ContentJobs();
    ContentJobs(const ContentJobs&) = delete;
    ContentJobs& operator=(const ContentJobs&) = delete;

    // Where a file's test went: its batch and its place there.
    struct Place {
        size_t batch = 0, index = 0;
    };
    // Adds the test of `reader` (opened, reading concurrently) to the batch being gathered.
    Place Add(std::unique_ptr<recovery::RecordDataReader> reader);
    // Begins the batch being gathered, if it holds any file.
    void Flush();
    // Batches begun and not yet taken.
    size_t begun() const { return jobs_.size(); }
    // Whether the file at `place` holds a pattern. Places are asked in the order Add gave them:
    // the first file of a batch takes the batch's results, run here when no worker has begun
    // it, else waited for.
    bool Found(Place place);
    // Batches not taken yet are given up: running ones stop at their next piece of data.
    void Stop();

private:
    struct Job {
        std::vector<std::unique_ptr<recovery::RecordDataReader>> readers;
        std::vector<uint8_t> found;
        bool done = false;
    };
    void Run(Job& job);
    void Work();
    void StartWorkers();

    const ContentMatcher& matcher_;
    const unsigned wanted_;
    std::unique_ptr<Job> gathering_;   // the batch Add fills (the next ticket)
    uint64_t gatheredBytes_ = 0;
    std::vector<uint8_t> taken_;       // the results of the batch taken last
    size_t takenTicket_ = SIZE_MAX;
    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable queued_;   // a batch to run, or stop
    std::condition_variable ended_;    // a batch is done
    std::deque<std::unique_ptr<Job>> jobs_;   // begun and not taken, oldest first
    size_t firstTicket_ = 0;                  // the ticket of jobs_.front()
    size_t nextToRun_ = 0;                    // the ticket of the next batch no one has begun
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};
