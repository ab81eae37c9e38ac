#pragma once
// The shader runtime inside every shader object: the shader's source path and
// the object code compiled from it, the standard header and include search,
// the selected output names, and the routing of compiler messages. The shader
// object implements the pure operations (its renderer services, its name, its
// parameter iterator) and replaces the reports with its message log.
#include <string>

#include "tweaks/error_code.h"

namespace OSL {
class RendererServices;
}
class ParameterIterator;

// Where the integrator's base reports go when the owner does not replace them.
class OSLLogSink {
public:
    virtual ~OSLLogSink() = default;
    virtual void error(const char* message) = 0;
    virtual void warning(const char* message) = 0;
};

class OSLIntegrator {
public:
    static constexpr const char* kStandardHeader = "stdosl.h";

    OSLIntegrator();
    virtual ~OSLIntegrator();
    OSLIntegrator(const OSLIntegrator&) = delete;
    OSLIntegrator& operator=(const OSLIntegrator&) = delete;

    virtual OSL::RendererServices* getRendererServices() = 0;
    virtual std::string getName() = 0;
    virtual ParameterIterator* getParameterIterator() = 0;
    virtual void reportError(const char* message);
    virtual void reportWarning(const char* message);
    virtual void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual std::string getPluginIncludeDir();

    // Compiles ".osl" source into object code held in memory; on success the
    // source path becomes the object code's name. Other files need nothing.
    ErrorCode compileOSLShaderToOSO();
    // Whether the source is object code that can be queried and loaded.
    ErrorCode checkShaderSource() const;
    // Looks for stdosl.h in the plug-in folder, then along the include paths.
    void locateStandardHeader();
    // Makes the next group build load the shader again from its new object
    // code; false when no shading system has loaded anything yet.
    bool forgetLoadedShader();

    const std::string& shaderSourcePath() const { return sourcePath_; }
    // A new source drops the object code compiled from the previous one.
    void setShaderSourcePath(const std::string& path);
    const std::string& compiledObjectCode() const { return objectCode_; }
    const std::string& standardHeaderPath() const { return standardHeader_; }

    const std::string& colourOutputName() const { return colourOutput_; }
    const std::string& alphaOutputName() const { return alphaOutput_; }
    const std::string& closureOutputName() const { return closureOutput_; }
    void setColourOutputName(std::string name) { colourOutput_ = std::move(name); }
    void setAlphaOutputName(std::string name) { alphaOutput_ = std::move(name); }
    void setClosureOutputName(std::string name) { closureOutput_ = std::move(name); }

    void setDefaultIncludeDir(std::string dir) { defaultIncludeDir_ = std::move(dir); }
    void setLogSink(OSLLogSink* sink) { logSink_ = sink; }

    // Number of integrators alive in the process.
    static int liveCount();

private:
    std::string sourcePath_;
    std::string colourOutput_;
    std::string alphaOutput_;
    std::string closureOutput_;
    std::string defaultIncludeDir_;
    std::string objectCode_;
    OSLLogSink* logSink_ = nullptr;
    std::string standardHeader_;
};

// The integrator of shader objects that build shading models; the model pools
// come with the material's evaluation.
class OSLMaterialBase : public OSLIntegrator {
public:
    int poolSetting() const { return poolSetting_; }

private:
    int poolSetting_ = -1;
};
