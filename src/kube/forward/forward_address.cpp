#include "kube/forward/forward_address.h"

#include <fmt/format.h>

#include <bitset>
#include <mutex>

namespace kelmo::kube {
namespace {

struct Pool {
    std::mutex mutex;
    std::bitset<255> held;  // index 1..254
};

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

AddressLease::AddressLease(int index) : index_(index) {}

AddressLease::~AddressLease() {
    std::lock_guard lock(pool().mutex);
    pool().held.reset(std::size_t(index_));
}

std::string AddressLease::address() const { return fmt::format("127.77.0.{}", index_); }

std::shared_ptr<AddressLease> claim_forward_address(int after) {
    std::lock_guard lock(pool().mutex);
    for (int i = std::max(after + 1, 1); i <= 254; ++i) {
        if (pool().held.test(std::size_t(i))) continue;
        pool().held.set(std::size_t(i));
        return std::make_shared<AddressLease>(i);
    }
    return nullptr;
}

int forward_addresses_in_use() {
    std::lock_guard lock(pool().mutex);
    return int(pool().held.count());
}

}  // namespace kelmo::kube
