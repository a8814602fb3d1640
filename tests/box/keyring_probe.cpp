// keyring-probe: prints "keys:" and then the description of each key in this process's session keyring, one a line.
// In a box, what a program of the box's would find there.

#include <array>
#include <cstdint>
#include <cstdio>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main() {
    std::puts("keys:");
    std::array<std::int32_t, 64> keys{};
    const long size = syscall(SYS_keyctl, KEYCTL_READ, KEY_SPEC_SESSION_KEYRING, keys.data(), sizeof keys);
    for (long each = 0; each < size / 4 && each < static_cast<long>(keys.size()); ++each) {
        std::array<char, 256> description{};
        if (syscall(SYS_keyctl, KEYCTL_DESCRIBE, keys[each], description.data(), description.size() - 1) > 0)
            std::puts(description.data());
    }
}
