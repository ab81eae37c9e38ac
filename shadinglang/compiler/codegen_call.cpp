// Function calls: overload resolution, inlining of user functions, built-in
// instructions, closures and struct constructors.
#include <algorithm>
#include <climits>
#include <cstring>

#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

namespace {

// Scores are summed conversion costs; INT_MAX marks an impossible call and loses to every real
// score.
constexpr int kNoMatch = INT_MAX;
// Conversion costs of an argument, cheapest first: an int where a float is
// wanted, a point where a vector is (or any two of point, vector and normal),
// a colour for one of those or the other way round, an array for an unsized
// array, a number for a triple or a matrix, a braced list for what it builds.
constexpr int kIntToFloat = 23;
// Costs add per argument, so two int-to-float conversions (46) cost more than one colour
// conversion (45).
constexpr int kSpatialToSpatial = 33;
constexpr int kTripleToTriple = 45;
constexpr int kArrayToUnsized = 56;
constexpr int kNumberToAggregate = 77;
constexpr int kInitListToAny = 99;

// True if a return appears anywhere in the subtree, on any path.
bool hasReturn(const Node* n) {
    if (!n) return false;
    if (n->kind == NK::Return) return true;
    for (const auto& k : n->kids)
        if (hasReturn(k.get())) return true;
    return false;
}

// Strips indexes and field accesses down to the variable underneath: a[i].x gives a. Returns null
// for anything not rooted at a name.
const Node* rootIdent(const Node* n) {
    while (n && (n->kind == NK::Index || n->kind == NK::Field)) n = n->kid(0);
    return n && n->kind == NK::Ident ? n : nullptr;
}

// Cost of passing `a` where `want` is expected; kNoMatch if impossible.
int convCost(const TypeSpec& want, const TypeSpec& a) {
    if (want == a) return 0;
    if (want.isArray() || a.isArray()) {
        // An array converts only to an unsized array of the same element type; a sized array of
        // another length does not match.
        if (want.isArray() && a.isArray() && want.element() == a.element() && want.simple.arraylen < 0) return kArrayToUnsized;
        return kNoMatch;
    }
    // Closures and structs pass only as the identical type, which the equality test above already
    // caught.
    if (want.closure || a.closure || want.isStructBased() || a.isStructBased()) return kNoMatch;
    // Passing a vector as a point costs 33; passing a colour as a vector, or the reverse, costs
    // 45.
    if (want.isTriple() && a.isTriple())
        return want.elementIs(OIIO::TypeColor) || a.elementIs(OIIO::TypeColor) ? kTripleToTriple : kSpatialToSpatial;
    if (want.isFloat() && a.isInt()) return kIntToFloat;
    // A number for a triple or matrix, such as 0.5 for a colour, costs 77.
    if ((want.isTriple() || want.isMatrix()) && a.isNumeric()) return kNumberToAggregate;
    return kNoMatch;
}

// How well a result of type `r` serves where `expected` is wanted: exactly,
// as another spatial triple (a vector result assigned to a point), as any
// triple, or not at all.
int expectedFit(const TypeSpec& expected, const TypeSpec& r) {
    // With no expected type, every result scores 0, so this leaves the tie unbroken.
    if (expected.isUnknown()) return 0;
    if (r == expected) return 3;
    if (!expected.isTriple() || !r.isTriple()) return 0;
    // When a point is expected, a vector result scores 2 and a colour result scores 1.
    return !expected.elementIs(OIIO::TypeColor) && !r.elementIs(OIIO::TypeColor) ? 2 : 1;
}

}  // namespace

// The lambdas hold args by reference, so the probe must not outlive the vector passed in.
ArgProbe CodeGen::symProbe(const std::vector<int>& args) const {
    ArgProbe p;
    p.constString = [this, &args](size_t j) -> const std::string* {
        if (j >= args.size() || args[j] < 0) return nullptr;
        const Symbol& s = ir_.syms[args[j]];
        // Only constant string symbols yield their text; computed strings give null.
        return s.kind == SymKind::Const && s.type == TypeSpec::of(OIIO::TypeString) ? &s.value.s[0] : nullptr;
    };
    p.isString = [this, &args](size_t j) {
        return j < args.size() && args[j] >= 0 && typeOf(args[j]) == TypeSpec::of(OIIO::TypeString);
    };
    return p;
}

// Might a call write its argument i? Outputs of any function or built-in of
// that name count; so does a name not known yet.
bool CodeGen::callMayWrite(const Node* call, size_t i) const {
    // Decided from the syntax alone, before the call is resolved, so every overload of the name
    // counts.
    bool known = false;
    auto fit = funcs_.find(call->op);
    if (fit != funcs_.end())
        for (const FuncDef& f : fit->second) {
            known = true;
            // Any overload with an output in position i makes the answer yes, whichever overload
            // the call would pick.
            if (i < f.node->decls.size() && f.node->decls[i].isOutput) return true;
        }
    if (const Builtin* b = findBuiltin(call->op)) {
        known = true;
        ArgProbe p;
        // No symbols exist yet, so only string literals among the call's kids count as constant
        // strings.
        p.constString = [call](size_t j) -> const std::string* {
            const Node* k = call->kid(j);
            return k && k->kind == NK::StrLit ? &k->op : nullptr;
        };
        p.isString = [call](size_t j) { return call->kid(j) && call->kid(j)->kind == NK::StrLit; };
        if (writtenOptionalArgs(b->name, call->kids.size(), p)[i]) return true;
        for (const std::string& sig : b->sigs) {
            size_t pos = 0;
            // pos counts arguments while k walks the codes; '&' and '[' each take one extra
            // character. For "xG&G&G", positions 1 and 2 are outputs.
            for (size_t k = 1; k < sig.size() && pos <= i; ++k, ++pos) {
                if (sig[k] == '*') break;
                bool out = sig[k] == '&';
                if (out) ++k;
                if (k < sig.size() && sig[k] == '[') ++k;
                if (out && pos == i) return true;
            }
        }
    }
    // A struct name is also known; constructors write none of their arguments.
    for (const auto& sd : prog_.structs) known |= sd.name == call->op;
    // Unknown names count as writing, so the argument gets its own copy instead of an alias.
    return !known;
}

// Might the body write the named variable, so that an argument bound to it
// needs a copy of its own?
bool CodeGen::mayWrite(const Node* n, const std::string& name) const {
    if (!n) return false;
    switch (n->kind) {
    // Assignments and increments whose target is rooted at the name, such as name.x = 1 or
    // name[i]++.
    case NK::Assign: case NK::PreInc: case NK::PreDec: case NK::PostInc: case NK::PostDec: {
        const Node* r = rootIdent(n->kid(0));
        if (r && r->op == name) return true;
        break;
    }
    case NK::Call:
        // Passing the name, or a field or element of it, where the call may write that argument.
        for (size_t i = 0; i < n->kids.size(); ++i) {
            const Node* r = rootIdent(n->kid(i));
            if (r && r->op == name && callMayWrite(n, i)) return true;
        }
        break;
    case NK::VarDecl:
        // Redeclaring the name counts as a write, so the parameter gets its own copy.
        for (const auto& d : n->decls)
            if (d.name == name) return true;  // shadowed: keep the alias simple
        // Initialisers live in the declarators rather than in kids, so they are searched
        // separately.
        for (const auto& d : n->decls)
            if (mayWrite(d.init.get(), name)) return true;
        break;
    default: break;
    }
    // Every node, including those matched above, is also searched through all its kids.
    for (const auto& k : n->kids)
        if (mayWrite(k.get(), name)) return true;
    return false;
}

// Used in diagnostics: a braced-list argument prints as initializer-list, and any other argument
// without a symbol prints as unknown.
std::string CodeGen::callSignature(const std::string& name, const std::vector<int>& args, Node* e) const {
    std::string s = name + " (";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        if (args[i] >= 0) s += typeName(typeOf(args[i]));
        else if (e->kid(i) && e->kid(i)->kind == NK::InitList) s += "initializer-list";
        else s += "unknown";
    }
    return s + ")";
}

// Scores sig against the arguments and writes the resolved signature, with G, T, '[', 'A' and '*'
// replaced by concrete codes or '?'. A first pass binds G and T to the first triple among their
// arguments, so an earlier float cannot fix them. For example, pow(2.0, c) with c a colour,
// against "GGG", binds G to colour, charges 77 for the float and resolves to "ccc".
int CodeGen::matchScore(const std::string& sig, const std::vector<int>& args, std::string& resolved,
                        const Node* call) const {
    int score = 0;
    size_t ai = 0;
    TypeSpec g, tt;  // bindings of G and T: the first triple among their arguments, else float
    {
        size_t j = 0;
        // j counts arguments; '&' is skipped without consuming one, and '[' also skips its element
        // code.
        for (size_t k = 1; k < sig.size() && j < args.size(); ++k) {
            char c = sig[k];
            if (c == '&') continue;
            if (c == '*') break;
            if (c == '[') ++k;
            if ((c == 'G' || c == 'T') && args[j] >= 0) {
                TypeSpec& bind = c == 'G' ? g : tt;
                const TypeSpec& a = typeOf(args[j]);
                if (bind.isUnknown() && a.isTriple()) bind = a;
            }
            ++j;
        }
    }
    resolved.clear();
    resolved += sig[0];
    for (size_t k = 1; k < sig.size(); ++k) {
        char c = sig[k];
        bool out = false;
        if (c == '&') {
            out = true;
            c = sig[++k];
        }
        if (c == '*') {
            while (ai < args.size()) {
                // Every remaining argument is accepted as '?', but one without a symbol, such as a
                // braced list, fails the match.
                if (args[ai] < 0) return kNoMatch;
                resolved += '?';
                ++ai;
            }
            return score;
        }
        // More codes than arguments means the call is too short for this signature.
        if (ai >= args.size()) return kNoMatch;
        // A braced list stands for a colour, spatial triple or matrix that it can build, at cost
        // 99; it can never be an output.
        if (args[ai] == kInitList && call && std::strchr("cpvnm", c) && initListFits(call->kid(ai), codeType(c))) {
            // a braced list builds a triple or a matrix argument
            if (out) return kNoMatch;
            score += kInitListToAny;
            resolved += c;
            ++ai;
            continue;
        }
        // Any other argument without a symbol cannot be matched.
        if (args[ai] < 0) return kNoMatch;
        const TypeSpec& a = typeOf(args[ai]);
        if (out) resolved += '&';
        if (c == '?') {
            if (a.isVoid()) return kNoMatch;
            resolved += '?';
        } else if (c == 'A') {
            if (!a.isArray()) return kNoMatch;
            resolved += '?';
        } else if (c == '[') {
            // an array of the next code's type, of any length
            if (!a.isArray() || a.element() != codeType(sig[++k])) return kNoMatch;
            resolved += '?';
        } else if (c == 'G' || c == 'T') {
            TypeSpec& bind = c == 'G' ? g : tt;
            // Still unbound means there is no triple among these arguments. A float binds itself,
            // and for G an int binds float at cost 23.
            if (bind.isUnknown()) {
                if (a.isFloat() || a.isTriple()) bind = a;
                else if (a.isInt() && c == 'G') { bind = TypeSpec::of(OIIO::TypeFloat); score += kIntToFloat; }
                else return kNoMatch;
            } else {
                int cc = convCost(bind, a);
                // Output arguments must match the binding exactly; a cost of 0 is the only one
                // allowed.
                if (cc == kNoMatch || (out && cc)) return kNoMatch;
                score += cc;
            }
            resolved += typeCode(bind);  // float or a triple
        } else {
            int cc = convCost(codeType(c), a);
            if (cc == kNoMatch || (out && cc)) return kNoMatch;
            score += cc;
            resolved += c;
        }
        ++ai;
    }
    // Leftover arguments with no '*' to take them mean no match.
    if (ai != args.size()) return kNoMatch;
    if (sig[0] == 'G') resolved[0] = g.isUnknown() ? 'f' : resolved[0];
    // A G or T return takes the bound type, or float when no argument bound it.
    if (sig[0] == 'G' || sig[0] == 'T') {
        const TypeSpec& b = sig[0] == 'G' ? g : tt;
        resolved[0] = b.isUnknown() ? 'f' : typeCode(b);  // float or a triple once bound
    }
    return score;
}

// The type of a literal, a variable or a constructor, found without
// generating code; unknown for anything else.
TypeSpec CodeGen::plainType(const Node* k) const {
    switch (k->kind) {
    case NK::IntLit: return TypeSpec::of(OIIO::TypeInt);
    case NK::FloatLit: return TypeSpec::of(OIIO::TypeFloat);
    case NK::StrLit: return TypeSpec::of(OIIO::TypeString);
    // Unary plus and minus keep their operand's type; other unary operators stay unknown.
    case NK::Unary: return k->op == "-" || k->op == "+" ? plainType(k->kid(0)) : TypeSpec();
    case NK::TypeCtor: case NK::Cast: return k->type;
    case NK::Ident: {
        int s = lookupVar(k->op);
        return s >= 0 ? typeOf(s) : TypeSpec();
    }
    // Of all calls, only struct constructors have a type that is known without resolving them.
    case NK::Call:
        for (size_t i = 0; i < prog_.structs.size(); ++i)
            if (prog_.structs[i].name == k->op) {
                return TypeSpec::structure(int(i), prog_.structs);
            }
        return TypeSpec();
    default: return TypeSpec();
    }
}

// Could a braced list build a value of type `t`? Elements whose type can't
// be told without generating code are taken to fit; initialising reports them.
bool CodeGen::initListFits(const Node* list, const TypeSpec& t) const {
    // Nested lists recurse with the element's wanted type; elements of unknown type are let
    // through.
    auto fits = [&](const Node* k, const TypeSpec& want) {
        if (k->kind == NK::InitList) return initListFits(k, want);
        TypeSpec kt = plainType(k);
        return kt.isUnknown() || assignable(want, kt);
    };
    auto allFit = [&](size_t from, const TypeSpec& want) {
        for (size_t i = from; i < list->kids.size(); ++i)
            if (!fits(list->kid(i), want)) return false;
        return true;
    };
    size_t n = list->kids.size();
    TypeSpec f = TypeSpec::of(OIIO::TypeFloat);
    // An array takes up to its length in elements; an unsized array takes any number.
    if (t.isArray()) return (t.simple.arraylen < 0 || int(n) <= t.simple.arraylen) && allFit(0, t.element());
    if (t.isStruct()) {
        const StructDef& sd = prog_.structs[t.structid];
        if (n != sd.fields.size()) return false;
        for (size_t i = 0; i < n; ++i)
            if (!fits(list->kid(i), sd.fields[i].type)) return false;
        return true;
    }
    // One or three floats fill a triple.
    if (t.isTriple() && (n == 1 || n == 3)) return allFit(0, f);
    // Four elements fill a triple as a space-name string followed by three floats.
    if (t.isTriple() && n == 4) return fits(list->kid(0), TypeSpec::of(OIIO::TypeString)) && allFit(1, f);
    // A matrix takes either one float or sixteen.
    if (t.isMatrix() && (n == 1 || n == 16)) return allFit(0, f);
    // Anything else takes a single element; closures never come from a braced list.
    return n == 1 && !t.isClosure() && fits(list->kid(0), t);
}

int CodeGen::userScore(Node* fn, const std::vector<int>& args, const Node* call) const {
    // Argument counts must agree, except that a closure declared without a body accepts extra
    // keyword arguments.
    if (fn->decls.size() != args.size()) {
        // closures take trailing keyword arguments
        if (!(fn->type.closure && !fn->hasBody && args.size() > fn->decls.size())) return kNoMatch;
    }
    int score = 0;
    // Only the declared parameters are scored; a closure's trailing keyword arguments are not.
    for (size_t i = 0; i < fn->decls.size(); ++i) {
        const TypeSpec& want = fn->decls[i].type;
        if (args[i] == kInitList) {
            // Braced lists fill only structs, arrays, triples and matrices; scoring without a call
            // node skips the fit check.
            if (!want.isStructBased() && !want.isArray() && !want.isTriple() && !want.isMatrix()) return kNoMatch;
            if (call && !initListFits(call->kid(i), want)) return kNoMatch;
            score += kInitListToAny;
            continue;
        }
        if (args[i] < 0) return kNoMatch;
        const TypeSpec& a = typeOf(args[i]);
        int c = convCost(want, a);
        if (want.isStructBased() && a == want) c = 0;
        if (c == kNoMatch) return kNoMatch;
        // An output parameter accepts a converted argument only between triples, or from a sized
        // to an unsized array. An int passed to an output float is rejected.
        if (fn->decls[i].isOutput && c && !(want.isTriple() && a.isTriple()) && c != kArrayToUnsized) return kNoMatch;
        score += c;
    }
    return score;
}

int CodeGen::call(Node* e, const TypeSpec& expected) {
    const std::string& name = e->op;
    // exit() with no arguments becomes the exit instruction; -2 stands for a call that yields no
    // value.
    if (name == "exit" && e->kids.empty()) {
        emit("exit", {}, "");
        return -2;
    }
    // A struct's name always means its constructor, ahead of any function with that name.
    for (size_t i = 0; i < prog_.structs.size(); ++i)
        if (prog_.structs[i].name == name) return structCtor(e, int(i));
    bool isVariable = lookupVar(name) >= 0;
    // Resolution still runs with isVariable set, which skips every candidate, so a
    // no-matching-call error follows.
    if (isVariable) diag_.error(e->file, e->line, "'" + name + "' is not a function");

    std::vector<int> args;
    for (auto& k : e->kids) {
        // Braced lists are not generated yet, because their type depends on the parameter chosen.
        if (k->kind == NK::InitList) args.push_back(kInitList);
        else args.push_back(expr(k.get()));
    }
    curFile_ = e->file;
    curLine_ = e->line;
    // Only -1 stops here; other negative values go on to matching, which rejects them wherever a
    // value is needed.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == -1) return -1;

    return callResolved(e, name, args, expected, isVariable);
}

int CodeGen::callResolved(Node* e, const std::string& name, std::vector<int>& args, const TypeSpec& expected,
                          bool isVariable) {
    auto fit = funcs_.find(name);
    const Builtin* b = findBuiltin(name);
    // With no function or built-in of that name there is nothing to match, and two errors are
    // reported.
    if (!isVariable && fit == funcs_.end() && !b) {
        diag_.error(e->file, e->line, "function '" + name + "' was not declared in this scope");
        diag_.error(e->file, e->line, "No matching function call to '" + callSignature(name, args, e) + "'");
        return -1;
    }

    // Best candidate: lowest conversion cost; among equals the one returning the
    // expected type, else the one declared last.
    int best = kNoMatch;
    std::vector<FuncDef*> bestUser;
    std::string bestSig, resolved;
    bool bestIsBuiltin = false;
    std::vector<std::string> tiedBuiltins;  // resolved signatures as good as the best so far
    if (!isVariable && fit != funcs_.end()) {
        for (auto& f : fit->second) {
            // A function's own body calls what it overloads, not itself.
            if (beingInlined(f.node) || !visible(f)) continue;
            // User overloads keep the lowest score; every overload equal to it is collected for
            // breakTie.
            int s = userScore(f.node, args, e);
            if (s == kNoMatch) continue;
            if (s < best) {
                best = s;
                bestUser.assign(1, &f);
            } else if (s == best) {
                bestUser.push_back(&f);
            }
        }
    }
    if (!isVariable && b) {
        for (const std::string& sig : b->sigs) {
            int s = matchScore(sig, args, resolved, e);
            if (s == kNoMatch) continue;
            // Built-in signatures as good as the best so far are kept for the braced-list
            // ambiguity check, which re-scores them against the final best.
            if (s <= best) tiedBuiltins.push_back(resolved);
            bool better = s < best || (s == best && !bestUser.empty() && false);
            // Between built-in signatures of equal score, the one whose return type better fits
            // the expected type wins.
            if (s == best && bestIsBuiltin && expectedFit(expected, codeType(resolved[0])) >
                                                  expectedFit(expected, codeType(bestSig[0])))
                better = true;
            if (s == best && bestUser.empty() && !bestIsBuiltin) better = true;
            // A built-in replaces user candidates only with a strictly lower score, so user
            // functions win ties with built-ins.
            if (better) {
                best = s;
                bestSig = resolved;
                bestIsBuiltin = true;
                bestUser.clear();
            }
        }
    }
    if (best == kNoMatch) {
        diag_.error(e->file, e->line, "No matching function call to '" + callSignature(name, args, e) + "'");
        // Candidates are listed newest first, leaving out functions from the standard header.
        if (fit != funcs_.end() && !isVariable) {
            bool any = false;
            for (auto it = fit->second.rbegin(); it != fit->second.rend(); ++it) {
                if (it->node->isBuiltinHeader) continue;
                if (!any) diag_.note("  Candidates are:");
                any = true;
                diag_.note("    " + diag_.fileName(it->node->file) + ":" + std::to_string(it->node->line) + "\t" +
                           funcSignature(it->node));
            }
        }
        return -1;
    }
    // With a braced-list argument, a user function and a built-in that score alike are reported as
    // ambiguous.
    if (std::count(args.begin(), args.end(), kInitList) && ambiguousWithBuiltins(e, name, args, best, bestUser, tiedBuiltins))
        return -1;
    if (bestIsBuiltin) return callBuiltin(e, *b, bestSig, args);

    // Several user functions at the best score go to breakTie, which may reject the call.
    FuncDef* chosen = bestUser.size() == 1 ? bestUser[0] : breakTie(e, name, args, expected, bestUser);
    if (!chosen) return -1;
    // A closure declared without a body becomes a closure instruction; its declared parameters are
    // positional, and the rest are keyword pairs.
    if (chosen->node->type.closure && !chosen->node->hasBody) return callClosure(e, chosen, args, chosen->node->decls.size());
    return callUser(e, chosen, args);
}

namespace {

// Compares parameter types only, ignoring names; callers compare the return types.
bool sameParams(const Node* a, const Node* b) {
    if (a->decls.size() != b->decls.size()) return false;
    for (size_t i = 0; i < a->decls.size(); ++i)
        if (a->decls[i].type != b->decls[i].type) return false;
    return true;
}

// Order of preference among functions told apart only by what they return.
int returnRank(const TypeSpec& t) {
    // Ranks are float 0, int 1, colour 2, vector 3, point 4, normal 5, matrix 6 and string 7, then
    // closure, array and struct; anything else ranks 11.
    if (t.closure) return 8;
    if (t.isArray()) return 9;
    if (t.isStructBased()) return 10;
    static const OIIO::TypeDesc kRanked[] = {OIIO::TypeFloat,  OIIO::TypeInt,    OIIO::TypeColor, OIIO::TypeVector,
                                             OIIO::TypePoint, OIIO::TypeNormal, OIIO::TypeMatrix, OIIO::TypeString};
    for (size_t rank = 0; rank < std::size(kRanked); ++rank)
        if (t.simple == kRanked[rank]) return int(rank);
    return 11;
}

}  // namespace

// Of several definitions with one signature, the last with a body counts.
void CodeGen::dropRedefinitions(std::vector<FuncDef*>& c) const {
    // A definition with a body beats a prototype; between two of the same kind, the later declared
    // wins.
    auto preferred = [](const FuncDef* g, const FuncDef* f) {
        if (g->node->hasBody != f->node->hasBody) return g->node->hasBody;
        return g->order > f->order;
    };
    std::vector<FuncDef*> kept;
    for (FuncDef* f : c) {
        bool shadowed = false;
        // f drops out when another candidate with identical return and parameter types is
        // preferred. A prototype plus two definitions leaves only the later definition.
        for (FuncDef* g : c)
            shadowed |= g != f && g->node->type == f->node->type && sameParams(g->node, f->node) && preferred(g, f);
        if (!shadowed) kept.push_back(f);
    }
    c.swap(kept);
}

void CodeGen::noteCandidates(const char* heading, const std::vector<FuncDef*>& c) {
    diag_.note(heading);
    for (const FuncDef* f : c)
        diag_.note("    " + diag_.fileName(f->node->file) + ":" + std::to_string(f->node->line) + "\t" +
                   funcSignature(f->node));
}

// Several candidates convert the arguments equally well. The expected type
// decides if it can; functions that differ only in what they return are
// ranked (float first) with a warning; anything else is ambiguous.
CodeGen::FuncDef* CodeGen::breakTie(Node* e, const std::string& name, const std::vector<int>& args,
                                    const TypeSpec& expected, std::vector<FuncDef*> c) {
    // Redeclarations of one signature first collapse to a single candidate.
    dropRedefinitions(c);
    if (c.size() == 1) return c[0];
    // An expected type picks the latest declared candidate that returns exactly that type.
    if (!expected.isUnknown())
        for (auto it = c.rbegin(); it != c.rend(); ++it)
            if ((*it)->node->type == expected) return *it;
    // If the last candidate comes from the standard header, it is taken without a diagnostic.
    if (c.back()->node->isBuiltinHeader) return c.back();
    bool onlyReturnDiffers = true;
    for (FuncDef* f : c) onlyReturnDiffers &= sameParams(f->node, c[0]->node);
    // The sort is stable, so candidates of equal rank keep their declaration order.
    std::stable_sort(c.begin(), c.end(),
                     [](FuncDef* a, FuncDef* b) { return returnRank(a->node->type) < returnRank(b->node->type); });
    // Differing parameters, or a tie in rank at the top, are an error; the notes list candidates
    // by rank, newest first within a rank.
    if (!onlyReturnDiffers || returnRank(c[0]->node->type) == returnRank(c[1]->node->type)) {
        std::sort(c.begin(), c.end(), [](FuncDef* a, FuncDef* b) {
            int ra = returnRank(a->node->type), rb = returnRank(b->node->type);
            return ra != rb ? ra < rb : a->order > b->order;
        });
        diag_.error(e->file, e->line, "Ambiguous call to '" + callSignature(name, args, e) + "'");
        noteCandidates("  Candidates are:", c);
        return nullptr;
    }
    // Only the return type differs, and the ranks decide. For float f(int) and color f(int) with
    // no expected type, the float one is picked with a warning.
    diag_.warning(e->file, e->line, "Ambiguous call to '" + callSignature(name, args, e) + "'");
    noteCandidates("  Chosen function is:", {c[0]});
    noteCandidates("  Other candidates are:", std::vector<FuncDef*>(c.begin() + 1, c.end()));
    return c[0];
}

// Inside a function, only functions declared before it (or within it) exist.
bool CodeGen::visible(const FuncDef& f) const {
    // Functions declared inside bodies carry orders from kNestedOrder upward and are always
    // visible.
    if (f.order >= kNestedOrder) return true;
    // The innermost inlined user function decides: only functions declared before it count.
    // Entries without a function are passed over, and outside any function all candidates are
    // visible.
    for (auto it = inline_.rbegin(); it != inline_.rend(); ++it)
        if (it->fn) return f.order < it->fn->order;
    return true;
}

// A braced list that a user function and a built-in take equally well can't
// be resolved: both kinds are listed.
bool CodeGen::ambiguousWithBuiltins(Node* e, const std::string& name, const std::vector<int>& args, int best,
                                    std::vector<FuncDef*> users, const std::vector<std::string>& builtins) {
    // Re-scores each remembered built-in against the final best, since some were kept while the
    // best was still higher.
    std::vector<std::string> tied;
    for (const std::string& sig : builtins) {
        std::string again;
        if (matchScore(sig, args, again, e) == best) tied.push_back(sig);
    }
    if (users.empty() || tied.empty()) return false;
    dropRedefinitions(users);
    diag_.error(e->file, e->line, "Ambiguous call to '" + callSignature(name, args, e) + "'");
    noteCandidates("  Candidates are:", users);
    // Each tied built-in prints from its resolved codes, for example "vcc" as vector name (color,
    // color).
    for (const std::string& sig : tied) {
        std::string text = "    " + typeName(codeType(sig[0])) + " " + name + " (";
        for (size_t k = 1; k < sig.size(); ++k)
            text += (k > 1 ? ", " : "") + typeName(codeType(sig[k]));
        diag_.note(text + ")");
    }
    return true;
}

bool CodeGen::beingInlined(const Node* fn) const {
    // Checks the whole inlining stack, not only the innermost function.
    for (auto& c : inline_)
        if (c.fn && c.fn->node == fn) return true;
    return false;
}

// `a + b` calls a user function `__operator__add__` when an operand is a struct,
// or when one is declared for exactly these operand types; `opname` is the
// instruction's name ("add", "neg", ...). False leaves the operator built in.
bool CodeGen::userOperator(const std::string& opname, std::vector<int> args, Node* e, int& result) {
    std::string fname = "__operator__" + opname + "__";
    auto fit = funcs_.find(fname);
    if (fit == funcs_.end()) return false;
    // Without a struct operand, the operator is taken over only by an overload that needs no
    // conversion at all. For example, int + int calls __operator__add__ only if one takes (int,
    // int).
    bool anyStruct = false;
    for (int a : args) anyStruct |= typeOf(a).isStructBased();
    if (!anyStruct) {
        bool exact = false;
        // Overloads being inlined do not count, so an operator's own body uses the built-in
        // operator on these types.
        for (auto& f : fit->second) exact |= !beingInlined(f.node) && userScore(f.node, args) == 0;
        if (!exact) return false;
    }
    // No expected type is passed, so ties are not settled by the surrounding context.
    result = callResolved(e, fname, args, TypeSpec(), false);
    return true;
}

int CodeGen::callClosure(Node* e, FuncDef* fn, std::vector<int>& args, size_t npos) {
    Node* f = fn->node;
    // ops[0] holds the result and is filled in once the temporary exists.
    std::vector<int> ops{-1, constString(f->op)};
    // Positional arguments are converted to the declared parameter types; keyword values go in
    // unchanged.
    for (size_t i = 0; i < npos; ++i) ops.push_back(coerce(args[i], f->decls[i].type));
    // Keyword arguments must come in pairs; three after the positional ones is an error.
    if ((args.size() - npos) % 2) {
        diag_.error(e->file, e->line, "keyword arguments of '" + f->op + "' must come in name, value pairs");
        return -1;
    }
    for (size_t i = npos; i < args.size(); i += 2) {
        if (!typeOf(args[i]).isString()) {
            diag_.error(e->file, e->line, "keyword argument names of '" + f->op + "' must be strings");
            return -1;
        }
        ops.push_back(args[i]);
        ops.push_back(args[i + 1]);
    }
    int r = temp(TypeSpec::closureColor());
    ops[0] = r;
    // The result is written and everything else is read: two positional arguments and one pair
    // give "wrrrrr".
    std::string rw = "w" + std::string(ops.size() - 1, 'r');
    emit("closure", ops, rw.c_str());
    return r;
}

int CodeGen::callUser(Node* e, FuncDef* fn, std::vector<int>& args) {
    Node* f = fn->node;
    // Recursion is refused whether the same FuncDef, or another entry for the same node, is
    // already being inlined.
    for (auto& c : inline_)
        if (c.fn == fn || (c.fn && c.fn->node == f)) {
            diag_.error(e->file, e->line, "function '" + f->op + "' can't call itself recursively");
            return -1;
        }
    if (!f->hasBody) {
        diag_.error(e->file, e->line, "function '" + f->op + "' is declared but has no body");
        return -1;
    }
    // A non-void body needs a return somewhere; whether every path returns is not checked here.
    if (!f->type.isVoid() && !hasReturn(f->kid(0))) {
        diag_.error(e->file, e->line, "non-void function \"" + f->op + "\" had no 'return' statement.");
        return -1;
    }
    fn->used = true;
    // Braced lists become values of the parameters' types, in the caller's scope.
    for (size_t i = 0; i < f->decls.size(); ++i) {
        if (args[i] != kInitList) continue;
        TypeSpec t = f->decls[i].type;
        // An unsized array parameter gets the list's length, with a minimum of 1, so an empty list
        // gives length 1.
        if (t.simple.arraylen < 0) t.simple.arraylen = int(std::max<size_t>(1, e->kid(i)->kids.size()));
        args[i] = initList(e->kid(i), t);
        if (args[i] < 0) return -1;
    }
    // The jump target is patched after the body, to the first instruction following it.
    int fc = emit("functioncall", {constString(f->op)}, "r", {0});

    // The body sees its own parameters over the globals, or, for a function
    // declared inside a body, over the variables visible where it was declared.
    std::vector<Scope> saved;
    saved.swap(scopes_);
    // The body sees either the caller's outermost scope or, for a nested function, the scopes
    // where that function was declared.
    if (!fn->enclosing.empty()) scopes_ = fn->enclosing;
    else scopes_.push_back(saved.empty() ? Scope() : saved[0]);
    scopes_.emplace_back();
    ++scopeCounter_;
    std::vector<std::pair<size_t, int>> writeBack;  // argument index, stand-in symbol
    forceMangle_ = true;
    for (size_t i = 0; i < f->decls.size(); ++i) {
        Declarator p;
        p.name = f->decls[i].name;
        p.isOutput = f->decls[i].isOutput;
        p.file = f->decls[i].file;
        p.line = f->decls[i].line;
        p.type = f->decls[i].type;
        Node* argNode = e->kid(i);
        int a = args[i];
        const TypeSpec at = typeOf(a);
        // An unsized array parameter takes the length of what is passed.
        if (p.type.simple.arraylen < 0 && at.isArray()) p.type.simple.arraylen = at.simple.arraylen;
        if (p.isOutput) {
            const Node* r = rootIdent(argNode);
            bool plain = argNode->kind == NK::Ident || (argNode->kind == NK::Field && at.isStructBased());
            if (r) {
                int rs = -1;
                // The written variable is looked up in the caller's scopes, innermost first, and
                // then among the globals.
                for (auto it = saved.rbegin(); it != saved.rend() && rs < 0; ++it) {
                    auto found = it->find(r->op);
                    if (found != it->end()) rs = found->second;
                }
                if (rs < 0) rs = global(r->op);
                markWritten(rs, e, ", as passed to function " + f->op + "() as arg " + std::to_string(i + 1) +
                                   " (output parameter \"" + p.name + "\")");
            }
            // A plain variable, or struct field, of exactly the parameter's type is aliased.
            // Anything else gets a local copy that is stored back after the body, as when a colour
            // is passed to a vector output.
            if (plain && at == p.type) {
                scopes_.back()[p.name] = a;
            } else {
                int s = makeVar(localName(p.name), SymKind::Local, p.type, p.file, p.line);
                copyInto(s, coerce(a, p.type), e);
                scopes_.back()[p.name] = s;
                writeBack.emplace_back(i, s);
            }
            continue;
        }
        // A nested function may also write the variable passed, by its own name.
        const Node* passed = argNode ? rootIdent(argNode) : nullptr;
        // A nested function also sees the caller's variable by its own name, so writing that name
        // must not change the parameter; a possible write forces a copy.
        bool aliasWritten = !fn->enclosing.empty() && passed && mayWrite(f->kid(0), passed->op);
        // An input is aliased without a copy when its type matches and the body cannot write the
        // parameter.
        if (at == p.type && !mayWrite(f->kid(0), p.name) && !aliasWritten) {
            scopes_.back()[p.name] = a;
        } else {
            int s = makeVar(localName(p.name), SymKind::Local, p.type, p.file, p.line);
            copyInto(s, coerce(a, p.type), e);
            scopes_.back()[p.name] = s;
        }
    }
    forceMangle_ = false;
    InlineCtx ctx;
    ctx.fn = fn;
    ctx.rettype = f->type;
    if (!f->type.isVoid()) ctx.result = temp(f->type);
    Node* body = f->kid(0);
    // A return that is the body's last statement needs no jump to the end.
    ctx.lastStmt = body->kids.empty() ? nullptr : body->kids.back().get();
    inline_.push_back(ctx);
    ++diag_.mute;
    // Functions declared inside this body are ended when it finishes.
    size_t nestedMark = nestedFuncs_.size();
    for (auto& s : body->kids) statement(s.get());
    endNestedFunctions(nestedMark);
    --diag_.mute;
    inline_.pop_back();
    scopes_.swap(saved);
    // The caller's position is restored for the instructions and diagnostics that follow the body.
    curFile_ = e->file;
    curLine_ = e->line;
    ir_.code[fc].jumps = {here()};
    // Write-back re-evaluates each output argument's lvalue in the caller's scope, after the
    // scopes are swapped back.
    for (auto& wb : writeBack) {
        LValue lv = lvalue(e->kid(wb.first));
        if (lv.kind != LValue::None) store(lv, wb.second, e);
    }
    return f->type.isVoid() ? -2 : ctx.result;
}

int CodeGen::callBuiltin(Node* e, const Builtin& b, const std::string& sig, std::vector<int>& args) {
    // sig is resolved: return code, then one code per argument ('&' marks outputs).
    std::vector<int> ops;
    std::string rw;
    TypeSpec rt = codeType(sig[0]);
    std::string opname = b.op;
    if (b.name == "texture" || b.name == "texture3d" || b.name == "environment") rt = codeType(sig[0]);
    size_t ai = 0;
    std::vector<std::pair<size_t, int>> writeBack;
    std::vector<int> argOps;
    std::string argRw;
    // Marks the optional arguments that the built-in writes, judged from constant strings among
    // the argument symbols.
    const std::vector<bool> optionalOut = writtenOptionalArgs(b.name, args.size(), symProbe(args));
    // The resolved signature has one code per argument, with '*' already turned into '?', so k and
    // ai move together.
    for (size_t k = 1; k < sig.size() && ai < args.size(); ++k) {
        bool out = sig[k] == '&';
        if (out) ++k;
        out |= optionalOut[ai];
        char c = sig[k];
        // A braced list is built with the type that its code stands for.
        if (args[ai] == kInitList) args[ai] = initList(e->kid(ai), codeType(c));
        int a = args[ai];
        if (a < 0) return -1;
        if (out) {
            Node* an = e->kid(ai);
            SymKind k = ir_.syms[a].kind;
            // Temporaries and constants cannot be written. An element or field argument arrives as
            // a temporary and is stored back after the instruction; any other such argument is an
            // error.
            if (k == SymKind::Temp || k == SymKind::Const) {
                if (an->kind == NK::Index || an->kind == NK::Field) writeBack.emplace_back(ai, a);
                else diag_.error(e->file, e->line, "argument " + std::to_string(ai + 1) + " of '" + b.name + "' must be a variable it can write");
            } else {
                markWritten(a, e, "", true);
            }
            argOps.push_back(a);
            argRw += 'w';
        } else {
            TypeSpec want = codeType(c);
            // Read arguments convert to their code's type; 'x' and codes of unknown type, such as
            // '?', pass through unchanged.
            if (!want.isUnknown() && c != 'x') a = coerce(a, want);
            argOps.push_back(a);
            argRw += 'r';
        }
        ++ai;
    }
    if (b.name == "transform") {
        const TypeSpec& last = typeOf(argOps.back());
        // The opcode follows the transformed value's type: transformv for vectors, transformn for
        // normals, and transform otherwise; the result takes that value's type.
        opname = last.elementIs(OIIO::TypeVector) ? "transformv" : last.elementIs(OIIO::TypeNormal) ? "transformn" : "transform";
        rt = last;
        if (argOps.size() == 2 && typeOf(argOps[0]).isString()) {
            // transform("to", p) converts from the common space
            argOps.insert(argOps.begin(), constString("common"));
            argRw += 'r';
        }
    }
    // fprintf's format string is its second argument.
    if (b.name == "printf" || b.name == "format" || b.name == "error" || b.name == "warning" || b.name == "fprintf")
        checkFormat(e, b.name, args, b.name == "fprintf" ? 1 : 0);
    int r = -2;
    // A non-void result comes first among the operands and is written.
    if (!rt.isVoid()) {
        r = temp(rt);
        ops.push_back(r);
        rw += 'w';
    }
    ops.insert(ops.end(), argOps.begin(), argOps.end());
    rw += argRw;
    emit(opname, ops, rw.c_str());
    // The instruction wrote a copy of a component or element; put it back.
    for (auto& wb : writeBack) {
        LValue lv = lvalue(e->kid(wb.first));
        if (lv.kind != LValue::None) store(lv, wb.second, e);
    }
    return r;
}

int CodeGen::structCtor(Node* e, int structid) {
    const StructDef sd = prog_.structs[structid];
    std::vector<int> args;
    for (size_t i = 0; i < e->kids.size(); ++i) {
        // A braced list stands for the field it fills.
        TypeSpec want = i < sd.fields.size() ? sd.fields[i].type : TypeSpec();
        // Only braced lists get the field's type as their expected type; other arguments are
        // generated on their own and checked below.
        int v = expr(e->kid(i), e->kid(i)->kind == NK::InitList ? want : TypeSpec());
        if (v < 0) return -1;
        args.push_back(v);
    }
    curLine_ = e->line;
    // A count mismatch is reported with both counts, plus a second error when there are too many.
    if (args.size() != sd.fields.size()) {
        diag_.error(e->file, e->line, "Constructor for '" + sd.name + "' has the wrong number of arguments (expected " +
                                          std::to_string(sd.fields.size()) + ", got " + std::to_string(args.size()) + ")");
        if (args.size() > sd.fields.size()) diag_.error(e->file, e->line, "Too many initializers for struct '" + sd.name + "'");
        return -1;
    }
    TypeSpec t = TypeSpec::structure(structid, prog_.structs);
    int r = temp(t);
    // These are the per-field symbols of the struct temporary, filled one by one.
    const auto fields = ir_.syms[r].fields;
    bool ok = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TypeSpec& ft = sd.fields[i].type;
        // Every field is checked so that all mismatches are reported; the constructor then fails.
        if (!assignable(ft, typeOf(args[i]))) {
            diag_.error(e->file, e->line, "Can't assign '" + typeName(typeOf(args[i])) + "' to '" + typeName(ft) + " " +
                                              sd.name + "." + sd.fields[i].name + "'");
            ok = false;
            continue;
        }
        copyInto(fields[i], args[i], e);
    }
    return ok ? r : -1;
}

void CodeGen::checkFormat(Node* e, const std::string& fname, const std::vector<int>& args, size_t fmtIndex) {
    // Nothing to check when there is no format argument at that position, or when it failed.
    if (fmtIndex >= args.size() || args[fmtIndex] < 0) return;
    const Symbol& fs = ir_.syms[args[fmtIndex]];
    // A computed format string only draws a warning, since its conversions cannot be checked.
    if (fs.kind != SymKind::Const || !fs.type.isString()) {
        diag_.warning(e->file, e->line, fname + "() uses a format string that is not a constant.");
        return;
    }
    const std::string& f = fs.value.s[0];
    size_t ai = fmtIndex + 1;
    auto mismatch = [&](const std::string& why) {
        diag_.error(e->file, e->line, fname + " has mismatched format string and arguments (" + why + ")");
    };
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        // %% prints a percent sign and takes no argument.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        // Skips flags, width, precision and length modifiers; for example, "%-08.3lf" stops at f.
        size_t j = i + 1;
        while (j < f.size() && std::strchr("0123456789.+- #lh", f[j])) ++j;
        // A trailing incomplete conversion ends the scan.
        if (j >= f.size()) break;
        char c = f[j];
        i = j;
        // Other conversion letters take no argument from the list.
        if (!std::strchr("dioxXfgesc", c) && c != 'E' && c != 'G') continue;
        if (ai >= args.size()) {
            mismatch("not enough args");
            return;
        }
        int a = args[ai];
        // Numbering counts the format string as arg 1: in printf("%d", x), x is arg 2, and the
        // same holds for fprintf.
        std::string argno = "arg " + std::to_string(ai + 1 - fmtIndex);
        ++ai;
        // An argument without a symbol still uses up its conversion.
        if (a < 0) continue;
        TypeSpec t = typeOf(a);
        if (t.isStructBased()) {
            diag_.error(e->file, e->line, "struct '" + prog_.structs[t.structid].name + "' is not a valid argument");
            continue;
        }
        // Arrays are judged by their element type.
        TypeSpec et = t.element();
        bool isInt = et.elementIs(OIIO::TypeInt) && !et.closure;
        // Colours, spatial triples and matrices print as floats.
        bool isFloat = !et.closure && (et.elementIs(OIIO::TypeFloat) || et.elementIs(OIIO::TypeColor) || et.elementIs(OIIO::TypePoint) ||
                                       et.elementIs(OIIO::TypeVector) || et.elementIs(OIIO::TypeNormal) || et.elementIs(OIIO::TypeMatrix));
        bool intSpec = std::strchr("dioxX", c) != nullptr;
        bool floatSpec = c == 'f' || c == 'g' || c == 'e';
        // The first mismatch ends the check.
        if (isInt && !intSpec) { mismatch(argno + " needs %d, %i, %o, %x, or %X"); return; }
        if (isFloat && !floatSpec) { mismatch(argno + " needs %f, %g, or %e"); return; }
        if (et.elementIs(OIIO::TypeString) && c != 's') { mismatch(argno + " needs %s"); return; }
    }
    // Arguments remain after the format string is used up.
    if (ai < args.size()) mismatch("too many args");
}

}  // namespace zosl::oslc
