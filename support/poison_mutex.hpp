#pragma once
// A mutex that remembers a holder that failed. A holder that leaves its critical section by
// an exception may have left the value half changed, so every later lock is a fatal stop.

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "support/fatal.hpp"

namespace korvel::support {

template <typename T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(PoisonMutex& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&&) = default;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    explicit PoisonMutex(std::string name, T value = T{}) : name_(std::move(name)), value_(std::move(value)) {}

    // A poisoned lock is a fatal stop of the caller (the process on the UI thread).
    Guard lock() {
        Guard guard(*this);
        if (poisoned_.load()) fatal_stop("the lock of " + name_ + " is poisoned: a holder failed while holding it");
        return guard;
    }
    bool poisoned() const { return poisoned_.load(); }

private:
    std::string name_;
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace korvel::support
