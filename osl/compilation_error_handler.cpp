/*
 * Sorts compiler diagnostics by the severity held in the error code's upper bits and sends them to
 * the integrator's reports.
 */
#include "osl/compilation_error_handler.h"

#include "osl/osl_integrator.h"

void OSLCompilationErrorHandler::operator()(int errcode, const std::string& msg) {
    switch (errcode & 0xFFFF0000) {
    case EH_WARNING:
        integrator_.reportWarning(msg.c_str());
        break;
    case EH_ERROR:
    case EH_SEVERE:
        integrator_.reportError(msg.c_str());
        break;
    default:
        break;
    }
}
