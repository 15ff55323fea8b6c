#pragma once
// A capture system of memory: a listing that the "archiver" has written, its
// exit, and a log of what capture asked for, in order.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "capture/capture_system.h"

namespace kelvo::test {

class MemoryCaptureSystem : public CaptureSystem {
 public:
  // What the run meets.
  std::string listing;  ///< what the archiver writes
  int exitStatus = 0;   ///< how the archiver ends
  bool killed = false;  ///< ... or killed by a signal
  unsigned processors = 2;
  std::uint64_t listingAtOpen = 1;  ///< the inode the listing name stands for when opened
  std::uint64_t listingAtRelease = 1;
  std::map<std::string, std::uint64_t> existing;  ///< paths that stand for files, by inode

  // What capture did, in order: "lock", "start", "open", "wait", "close", "remove", "unlock".
  std::vector<std::string> log;

  /// Tells whether the event happened, and before another when that is given.
  bool happened(const std::string& event) const {
    return std::find(log.begin(), log.end(), event) != log.end();
  }
  bool before(const std::string& first, const std::string& second) const {
    auto a = std::find(log.begin(), log.end(), first);
    auto b = std::find(log.begin(), log.end(), second);
    return a != log.end() && b != log.end() && a < b;
  }

  std::optional<std::string> findOnPath(const std::string&) override { return std::nullopt; }

  std::unique_ptr<DirectoryLock> lockCurrentDirectory() override {
    log.push_back("lock");
    return std::make_unique<Lock>(log);
  }

  std::optional<platform::FileIdentity> identityOfPath(const std::string& path) override {
    auto found = existing.find(path);
    if (found == existing.end()) return std::nullopt;
    return platform::FileIdentity{1, found->second};
  }

  StartedArchiver startArchiver(const std::optional<std::string>&, const std::vector<std::string>&,
                                const std::string&, const platform::File*) override {
    log.push_back("start");
    return {std::make_unique<Archiver>(*this), platform::FileIdentity{1, 1}};
  }

  std::unique_ptr<OpenListing> openPlainFileForReading(const std::string&) override {
    std::uint64_t inode = happened("open") ? listingAtRelease : listingAtOpen;
    log.push_back("open");
    return std::make_unique<Listing>(*this, inode);
  }

  void removeFile(const std::string&) override { log.push_back("remove"); }
  unsigned usableProcessors() override { return processors; }

 private:
  class Lock : public DirectoryLock {
   public:
    explicit Lock(std::vector<std::string>& log) : log_(log) {}
    ~Lock() override {
      if (!released_) log_.push_back("unlock");
    }
    void release() override {
      log_.push_back("unlock");
      released_ = true;
    }

   private:
    std::vector<std::string>& log_;
    bool released_ = false;
  };

  class Listing : public OpenListing {
   public:
    Listing(MemoryCaptureSystem& system, std::uint64_t inode) : system_(system), inode_(inode) {}
    std::size_t read(char* buffer, std::size_t size) override {
      std::size_t count = std::min(size, system_.listing.size() - at_);
      std::memcpy(buffer, system_.listing.data() + at_, count);
      at_ += count;
      return count;
    }
    platform::FileIdentity identity() override { return {1, inode_}; }
    void close() override { system_.log.push_back("close"); }

   private:
    MemoryCaptureSystem& system_;
    std::uint64_t inode_;
    std::size_t at_ = 0;
  };

  class Archiver : public RunningArchiver {
   public:
    explicit Archiver(MemoryCaptureSystem& system) : system_(system) {}
    bool hasEnded() override { return true; }
    bool endsWithin(std::chrono::microseconds) override { return true; }
    void waitForEnd() override { system_.log.push_back("wait"); }
    int wait() override {
      system_.log.push_back("wait");
      if (system_.killed) throw RunFailure("pkzip was killed by signal 9");
      return system_.exitStatus;
    }

   private:
    MemoryCaptureSystem& system_;
  };
};

}  // namespace kelvo::test
