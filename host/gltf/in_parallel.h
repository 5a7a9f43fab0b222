// Independent tasks of the glTF writer (packing records' texts, reading the
// meshes of a model) run on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace gmdc_gltf {

// How many threads work of this many elements (vertices, triangles, words)
// is worth: below about 64 thousand, starting threads would cost more than
// they save, and the calling thread does it alone.
inline size_t ThreadsFor(size_t elements) {
    return elements < (size_t(1) << 16) ? 1 : 8;
}

// Runs task(i) for every i below count, on up to maxThreads threads (the
// calling thread is one of them; where no thread can be started, it runs them
// all), each task once, in the order of i as threads come free. An exception
// a task throws stops the tasks not yet begun and is thrown again here, once
// every thread has finished.
template <typename Task> void InParallel(size_t count, size_t maxThreads, const Task& task) {
    std::atomic<size_t> next{0};
    std::mutex failedLock;
    std::exception_ptr failed;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard<std::mutex> held(failedLock);
                if (!failed)
                    failed = std::current_exception();
                next = count;
                return;
            }
        }
    };
    const size_t threads = std::min<size_t>(
        {maxThreads, count, std::max<size_t>(1, std::thread::hardware_concurrency())});
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the calling thread takes what no helper does
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace gmdc_gltf
