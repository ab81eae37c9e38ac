#pragma once
// Basic vocabulary of the shading runtime's public interface: strings, type
// descriptions and the small vector/matrix types the shader globals use.

// Imath before OpenImageIO: texture.h otherwise declares a placeholder vector.
#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <OpenImageIO/errorhandler.h>
#include <OpenImageIO/string_view.h>
#include <OpenImageIO/texture.h>
#include <OpenImageIO/typedesc.h>
#include <OpenImageIO/ustring.h>

namespace OSL {

using OIIO::ErrorHandler;
using OIIO::string_view;
using OIIO::TextureOpt;
using OIIO::TextureSystem;
using OIIO::TypeDesc;
using OIIO::ustring;

using OIIO::TypeColor;
using OIIO::TypeFloat;
using OIIO::TypeInt;
using OIIO::TypeMatrix;
using OIIO::TypeNormal;
using OIIO::TypePoint;
using OIIO::TypeString;
using OIIO::TypeUnknown;
using OIIO::TypeVector;

using Float = float;
using Vec2 = Imath::V2f;
using Vec3 = Imath::V3f;
using Color3 = Imath::C3f;
using Matrix33 = Imath::M33f;
using Matrix44 = Imath::M44f;

// Opaque handle of a transformation owned by the renderer.
using TransformationPtr = const void*;

}  // namespace OSL
