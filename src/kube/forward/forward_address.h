#pragma once
// The loopback addresses of .kelmo forwards: 127.77.0.1 to 127.77.0.254,
// the lowest one no forward of the process holds (in any window). A lease
// holds its address until it is dropped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelmo::kube {

class AddressLease {
public:
    explicit AddressLease(int index);
    ~AddressLease();
    AddressLease(const AddressLease&) = delete;
    AddressLease& operator=(const AddressLease&) = delete;

    int index() const { return index_; }
    std::string address() const;  // "127.77.0.{index}"

private:
    int index_;
};

// The lowest free address above `after` (0: from the first); none when all
// 254 are held.
std::shared_ptr<AddressLease> claim_forward_address(int after = 0);
// Held now, for tests.
int forward_addresses_in_use();

}  // namespace kelmo::kube
