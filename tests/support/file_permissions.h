// Tests of files that cannot be written: a test may run as root, whose capabilities override
// file and folder permissions, so a read-only folder would still take files.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, this thread is held to the permissions of files and folders even when it
// runs as root (the effective capabilities that override them are dropped, and given back).
class TFilePermissionsEnforced {
public:
    TFilePermissionsEnforced() {
        FHeader.version = _LINUX_CAPABILITY_VERSION_3;
        FHeader.pid = 0;
        EXPECT_EQ(syscall(SYS_capget, &FHeader, FSaved), 0);
        __user_cap_data_struct Reduced[2] = {FSaved[0], FSaved[1]};
        Reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        EXPECT_EQ(syscall(SYS_capset, &FHeader, Reduced), 0);
    }
    ~TFilePermissionsEnforced() { syscall(SYS_capset, &FHeader, FSaved); }
    TFilePermissionsEnforced(const TFilePermissionsEnforced&) = delete;
    TFilePermissionsEnforced& operator=(const TFilePermissionsEnforced&) = delete;

private:
    __user_cap_header_struct FHeader{};
    __user_cap_data_struct FSaved[2]{};
};
