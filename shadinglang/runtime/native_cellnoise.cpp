/*
 * Builds cell noise as inline LLVM IR, with no call at run time. Each coordinate is floored to a
 * saturated int, a channel key is appended when one is asked for, and the keys are hashed with
 * lookup3's mixing, seeded with the standard library's hash seed. The top 24 bits of the hash
 * become a float in [0, 1). All instructions go through the caller's builder at its current insert
 * point.
 */
#include "shadinglang/runtime/native_cellnoise.h"

#include <vector>

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>

#include "shadinglang/stdlib/noise_hash.h"

namespace OSL::pvt {

namespace {

using llvm::Value;

// floor(x) as an int; NaN gives 0 and huge values saturate at +-2^30, as the
// library's lattice noises have it.
Value* floor_to_int(llvm::IRBuilderBase& b, Value* x)
{
    // Floors strictly between -2^30 and 2^30 convert directly. Before the conversion, the select
    // replaces every other value, NaN included since it fails both ordered compares, with 0.0, so
    // fptosi never sees an out-of-range input.
    constexpr float kLimit = 1073741824.0f;
    constexpr int kSaturated = 1 << 30;
    llvm::Type* f32 = b.getFloatTy();
    Value* f = b.CreateUnaryIntrinsic(llvm::Intrinsic::floor, x);
    Value* lo = llvm::ConstantFP::get(f32, double(-kLimit));
    Value* hi = llvm::ConstantFP::get(f32, double(kLimit));
    Value* inside = b.CreateAnd(b.CreateFCmpOGT(f, lo), b.CreateFCmpOLT(f, hi));
    Value* i = b.CreateFPToSI(b.CreateSelect(inside, f, llvm::ConstantFP::get(f32, 0.0)), b.getInt32Ty());
    // Outside the band, a floor at or above 2^30 gives 2^30 and one at or below -2^30 gives -2^30.
    // NaN matches neither compare and gives 0.
    Value* outside = b.CreateSelect(b.CreateFCmpOGE(f, hi), b.getInt32(kSaturated),
                                    b.CreateSelect(b.CreateFCmpOLE(f, lo), b.getInt32(uint32_t(-kSaturated)), b.getInt32(0)));
    return b.CreateSelect(inside, i, outside);
}

// lookup3's mixing steps over three 32-bit lanes.
struct Lanes {
    // All three lanes start from the same seed. mix and final rewrite a, bb and c in place, and
    // the hash is c.
    llvm::IRBuilderBase& b;
    Value *a, *bb, *c;

    // Left rotation. Every k used here lies between 4 and 25, so neither shift amount reaches 32.
    Value* rot(Value* x, int k) { return b.CreateOr(b.CreateShl(x, uint64_t(k)), b.CreateLShr(x, uint64_t(32 - k))); }
    // x -= y; x ^= rot(y, k); y += z
    void step(Value*& x, Value*& y, Value* z, int k)
    {
        x = b.CreateXor(b.CreateSub(x, y), rot(y, k));
        y = b.CreateAdd(y, z);
    }
    void mix()
    {
        step(a, c, bb, 4);
        step(bb, a, c, 6);
        step(c, bb, a, 8);
        step(a, c, bb, 16);
        step(bb, a, c, 19);
        step(c, bb, a, 4);
    }
    // x ^= y; x -= rot(y, k)
    Value* fin(Value* x, Value* y, int k) { return b.CreateSub(b.CreateXor(x, y), rot(y, k)); }
    void final()
    {
        c = fin(c, bb, 14);
        a = fin(a, c, 11);
        bb = fin(bb, a, 25);
        c = fin(c, bb, 16);
        a = fin(a, c, 4);
        bb = fin(bb, a, 14);
        c = fin(c, bb, 24);
    }
};

// noise_hash::hashKeys for a number of keys known when compiling.
Value* hash_keys(llvm::IRBuilderBase& b, const std::vector<Value*>& k)
{
    size_t n = k.size();
    // The seed adds four times the key count, in wrapping 32-bit arithmetic.
    Value* init = b.getInt32(0xdeadbeefu + (uint32_t(n) << 2) + zosl::stdlib::noise_hash::kSeed);
    Lanes l{b, init, init, init};
    size_t i = 0;
    // Whole triples are mixed only while more than three keys remain, so one to three keys are
    // always left for final. For example, 4 keys give one mix and then one key left over.
    for (; n - i > 3; i += 3) {
        l.a = b.CreateAdd(l.a, k[i]);
        l.bb = b.CreateAdd(l.bb, k[i + 1]);
        l.c = b.CreateAdd(l.c, k[i + 2]);
        l.mix();
    }
    // With no keys, the seeded c is returned unmixed. Otherwise the leftover keys are added to c,
    // bb and a, from the highest present key down, and final runs.
    size_t left = n - i;
    if (left == 0)
        return l.c;
    if (left >= 3)
        l.c = b.CreateAdd(l.c, k[i + 2]);
    if (left >= 2)
        l.bb = b.CreateAdd(l.bb, k[i + 1]);
    l.a = b.CreateAdd(l.a, k[i]);
    l.final();
    return l.c;
}

}  // namespace

Value* emit_cell_noise(llvm::IRBuilderBase& b, llvm::ArrayRef<Value*> x, int channel)
{
    std::vector<Value*> keys;
    for (Value* v : x)
        keys.push_back(floor_to_int(b, v));
    if (channel >= 0)
        keys.push_back(b.getInt32(uint32_t(channel)));
    // noise_hash::toUnit: the top 24 bits as a fraction of 2^24.
    constexpr double kUnit = 1.0 / 16777216.0;
    Value* h = hash_keys(b, keys);
    // A hash with all top bits set gives 16777215 / 16777216, just below 1, so the result never
    // reaches 1.
    return b.CreateFMul(b.CreateUIToFP(b.CreateLShr(h, 8), b.getFloatTy()), llvm::ConstantFP::get(b.getFloatTy(), kUnit));
}

}  // namespace OSL::pvt
