/*
 * Pairs every handler pointer listed in cpu/rows_all.inc with its stringized name by defining OP
 * and ROW to emit table rows; handler_name maps a pointer back to that name through a hash map
 * built once on first call.
 */
#include <unordered_map>

#include "cpu/handlers.h"
#include "decode.h"

namespace {

struct NamedHandler {
    OpHandler handler;
    const char* name;
};

#define OP(name, mask, match, cycles, body) {name, #name},
#define ROW(name, ...) {name, #name},
const NamedHandler kNames[] = {
#include "cpu/rows_all.inc"
};
#undef OP
#undef ROW

}  // namespace

const char* handler_name(OpHandler handler) {
    static const std::unordered_map<OpHandler, const char*> names = [] {
        std::unordered_map<OpHandler, const char*> m;
        for (const NamedHandler& n : kNames) m.emplace(n.handler, n.name);
        return m;
    }();
    const auto it = names.find(handler);
    return it == names.end() ? nullptr : it->second;
}
