/*
 * Implements the parameter binding's typed reads by handing cursor moves to the owned tweak
 * enumerator and reading the tweak it currently points at. Every read first checks for a current
 * tweak and otherwise returns the "No current parameter" failure; the vector reads take the
 * leading N components of the tweak's data.
 */
#include "tweaks/parameter_iterator.h"

MaxParameterIterator::MaxParameterIterator(std::unique_ptr<TweakEnumerator> tweaks) : tweaks_(std::move(tweaks)) {}

MaxParameterIterator::~MaxParameterIterator() = default;

bool MaxParameterIterator::next() { return tweaks_->next(); }

void MaxParameterIterator::reset() { tweaks_->reset(); }

int MaxParameterIterator::index() const { return tweaks_->index(); }

Tweak* MaxParameterIterator::current() const { return tweaks_->current(); }

ErrorCode MaxParameterIterator::noTweak() { return ErrorCode(-1, "No current parameter"); }

SharedText MaxParameterIterator::name() const {
    const Tweak* tweak = current();
    return tweak ? tweak->getName() : SharedText();
}

Expected<int> MaxParameterIterator::getInt() const {
    const Tweak* tweak = current();
    if (!tweak)
        return noTweak();
    // There is no type check here; the first component of the int data is returned as stored.
    return tweak->getIntData()[0];
}

// Bools are read as integers, so a non-zero value comes back as stored rather than as 1.
Expected<int> MaxParameterIterator::getBool() const { return getInt(); }

Expected<float> MaxParameterIterator::getFloat() const {
    const Tweak* tweak = current();
    if (!tweak)
        return noTweak();
    return tweak->getFloatData()[0];
}

Expected<double> MaxParameterIterator::getFloatAsDouble() const {
    const Expected<float> value = getFloat();
    // A failed float read passes its error on unchanged.
    if (!value)
        return value.error();
    return static_cast<double>(*value);
}

Expected<SharedText> MaxParameterIterator::getString() const {
    const Tweak* tweak = current();
    if (!tweak)
        return noTweak();
    if (tweak->getType() != TweakType::String)
        return Expected<SharedText>::failure("Not a string");
    return tweak->getStringValue();
}

Expected<::Texmap*> MaxParameterIterator::getSampler() const {
    const Tweak* tweak = current();
    if (!tweak)
        return noTweak();
    if (tweak->getType() != TweakType::Texmap)
        return Expected<::Texmap*>::failure("Not a sampler");
    return tweak->getTexmap();
}

Expected<TexmapHandle> MaxParameterIterator::getSamplerHandle() const {
    const Expected<::Texmap*> sampler = getSampler();
    if (!sampler)
        return sampler.error();
    return TexmapHandle{*sampler};
}
