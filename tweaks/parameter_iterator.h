#pragma once

#include <array>
#include <memory>

#include "tweaks/expected.h"
#include "tweaks/shared_text.h"
#include "tweaks/tweak_enumerator.h"

class Texmap;

// A texture map as a sampler handle: the form the parameter binding hands on
// to the texture system.
struct TexmapHandle {
    ::Texmap* map = nullptr;
};

// The typed, read-only view of the tweaks that the parameter binding walks.
// Only the string and sampler reads check the tweak's type; the numeric reads
// take the leading components as they are.
class ParameterIterator {
public:
    virtual bool next() = 0;
    virtual void reset() = 0;
    virtual int index() const = 0;
    virtual SharedText name() const = 0;
    virtual Expected<int> getInt() const = 0;
    virtual Expected<int> getBool() const = 0;
    virtual Expected<float> getFloat() const = 0;
    virtual Expected<double> getFloatAsDouble() const = 0;
    virtual Expected<SharedText> getString() const = 0;
    virtual Expected<::Texmap*> getSampler() const = 0;
    virtual Expected<TexmapHandle> getSamplerHandle() const = 0;
    virtual Expected<std::array<int, 2>> getInt2() const = 0;
    virtual Expected<std::array<int, 3>> getInt3() const = 0;
    virtual Expected<std::array<int, 4>> getInt4() const = 0;
    virtual Expected<std::array<int, 2>> getBool2() const = 0;
    virtual Expected<std::array<int, 3>> getBool3() const = 0;
    virtual Expected<std::array<int, 4>> getBool4() const = 0;
    virtual Expected<std::array<float, 2>> getFloat2() const = 0;
    virtual Expected<std::array<float, 3>> getFloat3() const = 0;
    virtual Expected<std::array<float, 4>> getFloat4() const = 0;
    virtual ~ParameterIterator() = default;
};

// ParameterIterator over the tweaks of a shader object, through an enumerator
// it owns.
class MaxParameterIterator : public ParameterIterator {
public:
    explicit MaxParameterIterator(std::unique_ptr<TweakEnumerator> tweaks);

    bool next() override;
    void reset() override;
    int index() const override;
    SharedText name() const override;
    Expected<int> getInt() const override;
    Expected<int> getBool() const override;
    Expected<float> getFloat() const override;
    Expected<double> getFloatAsDouble() const override;
    Expected<SharedText> getString() const override;
    Expected<::Texmap*> getSampler() const override;
    Expected<TexmapHandle> getSamplerHandle() const override;
    Expected<std::array<int, 2>> getInt2() const override { return ints<2>(); }
    Expected<std::array<int, 3>> getInt3() const override { return ints<3>(); }
    Expected<std::array<int, 4>> getInt4() const override { return ints<4>(); }
    Expected<std::array<int, 2>> getBool2() const override { return ints<2>(); }
    Expected<std::array<int, 3>> getBool3() const override { return ints<3>(); }
    Expected<std::array<int, 4>> getBool4() const override { return ints<4>(); }
    Expected<std::array<float, 2>> getFloat2() const override { return floats<2>(); }
    Expected<std::array<float, 3>> getFloat3() const override { return floats<3>(); }
    Expected<std::array<float, 4>> getFloat4() const override { return floats<4>(); }
    ~MaxParameterIterator() override;

private:
    // The tweak under the cursor; reads before next() or past the end fail.
    Tweak* current() const;

    template <int N>
    Expected<std::array<int, N>> ints() const {
        const Tweak* tweak = current();
        if (!tweak)
            return noTweak();
        std::array<int, N> values{};
        for (int i = 0; i < N; ++i)
            values[static_cast<std::size_t>(i)] = tweak->getIntData()[i];
        return values;
    }

    template <int N>
    Expected<std::array<float, N>> floats() const {
        const Tweak* tweak = current();
        if (!tweak)
            return noTweak();
        std::array<float, N> values{};
        for (int i = 0; i < N; ++i)
            values[static_cast<std::size_t>(i)] = tweak->getFloatData()[i];
        return values;
    }

    static ErrorCode noTweak();

    std::unique_ptr<TweakEnumerator> tweaks_;
};
