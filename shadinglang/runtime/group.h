#pragma once
// A shader group as the renderer declares it (layers, instance values,
// connections) together with its specialised executable form.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "shadinglang/runtime/master.h"
#include "shadinglang/runtime/native.h"
#include "shadinglang/runtime/oslexec.h"
#include "shadinglang/runtime/program.h"

namespace OSL {

namespace pvt {

struct InstanceValue {
    ustring name;
    TypeDesc type;
    std::vector<char> data;  // ints, floats or ustrings as the type says
    bool lockgeom = true;
    bool interactive = false;  // kept changeable: never folded into the code
};

struct LayerDecl {
    ShaderMasterRef master;
    ustring layername;
    ustring usage;
    std::vector<InstanceValue> values;
};

struct ConnectionDecl {
    int srclayer = -1, dstlayer = -1;
    ustring srcparam, dstparam;
};

// An instruction's own handler while a debugging check wraps it, and which
// part of its second operand it reads.
struct CheckedOp {
    enum Access : uint8_t { Whole, Element, Component, MatrixEntry };
    OpFn fn = nullptr;
    Access access = Whole;
};

}  // namespace pvt

class ShaderGroup : public std::enable_shared_from_this<ShaderGroup> {
public:
    ustring name;
    std::vector<pvt::LayerDecl> layers;
    std::vector<pvt::ConnectionDecl> connections;
    std::vector<ustring> renderer_outputs;
    std::vector<ustring> entry_layers;
    bool complete = false;
    bool valid = true;
    std::unique_ptr<pvt::ExecGroup> exec;  // set once the group is complete
    // Bytes of per-point state a native back end would share between the
    // layers: run flags and the parameters that cross layers.
    int groupdata_size = 0;
    std::vector<ustring> globals_needed;  // shader globals the code uses
    std::vector<pvt::CheckedOp> checked_ops;  // per instruction, when checks are on
    // Machine code for `exec`, once compiled: `native_code` owns it and is
    // set before `native` publishes it to the threads that shade.
    std::shared_ptr<const pvt::NativeCode> native_code;
    std::atomic<const pvt::NativeCode*> native{nullptr};
    std::atomic<int> generation{0};  // counts rebuilds of `exec`
    std::atomic<bool> native_queued{false};  // handed to the background compiler

    int find_layer(ustring n) const
    {
        for (int i = int(layers.size()) - 1; i >= 0; --i)
            if (layers[i].layername == n)
                return i;
        return -1;
    }
};

}  // namespace OSL
