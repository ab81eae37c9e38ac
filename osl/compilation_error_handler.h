#pragma once
// Routes the compiler's diagnostics to the shader object that compiles: warnings
// to its warning report, errors and severe errors to its error report. Plain
// messages, info and debug output are dropped.
#include <OpenImageIO/errorhandler.h>

class OSLIntegrator;

class OSLCompilationErrorHandler : public OIIO::ErrorHandler {
public:
    explicit OSLCompilationErrorHandler(OSLIntegrator& integrator) : integrator_(integrator) {}
    void operator()(int errcode, const std::string& msg) override;

private:
    OSLIntegrator& integrator_;
};
