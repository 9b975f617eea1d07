// SHA-256: the standard test vectors, streaming in pieces and reuse after finish.
#include "core/digest.h"

#include <gtest/gtest.h>

TEST(Sha256, StandardVectors)
{
    EXPECT_EQ(qm::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(qm::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(qm::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(qm::sha256("abc").size(), 32u);
}

TEST(Sha256, StreamingEqualsOneShotAndRestartsAfterFinish)
{
    std::string million(1000000, 'a');
    qm::Sha256 h;
    // 4093 is odd, so the pieces begin at shifting offsets within SHA-256's 64-byte blocks and
    // exercise the buffering of partial blocks. The last piece has only 1308 bytes, because substr
    // clamps at the end.
    for (size_t i = 0; i < million.size(); i += 4093)
        h.update(std::string_view(million).substr(i, 4093));
    EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // After finish the object is a fresh computation.
    h.update("abc");
    EXPECT_EQ(h.finish_hex(), qm::sha256_hex("abc"));
    // The move comes after finish_hex, so the new object starts as a fresh computation, and an
    // empty update leaves it that way.
    qm::Sha256 moved = std::move(h);
    moved.update("");
    EXPECT_EQ(moved.finish_hex(), qm::sha256_hex(""));
}
