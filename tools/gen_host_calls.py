#!/usr/bin/env python3
"""Writes front/host_calls/host_calls.h and front/host_calls/host_calls.cpp from the
service list in platform/host_services.h: one named host-call routine per numbered
service."""
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
src = (root / 'platform/host_services.h').read_text()
entries = re.findall(r'X\((\w+), (\d+), (\d+), ([^,]+?), \((.*?)\)\)\s*\\?\n', src)
if not entries:
    sys.exit('no services found')


def param_name(p):
    m = re.search(r'\(\s*\*\s*(\w+)\s*\)\s*\(.*\)$', p)
    if m:
        return m.group(1)
    return re.search(r'(\w+)\s*$', p).group(1)


decls, bodies = [], []
for name, _t, _n, ret, params in entries:
    ret = ret.strip()
    ps = [] if params.strip() in ('void', '') else [p.strip() for p in params.split(',')]
    variadic = bool(ps) and ps[-1] == 'va_list args'
    if variadic:
        ps = ps[:-1]
    names = [param_name(p) for p in ps]
    decl = ', '.join(ps + (['...'] if variadic else [])) or 'void'
    decls.append(f'{ret} {name}({decl});')
    lines = [f'{ret} {name}({decl}) {{',
             '  HostVector *vector = module_host_vector();',
             f'  vector->used_flags[{name}_table] = 1;',
             f'  {name}_fn service =',
             f'      reinterpret_cast<{name}_fn>(vector->service_tables[{name}_table][{name}_routine]);']
    args = ', '.join(names + (['args'] if variadic else []))
    if variadic:
        lines += ['  va_list args;', f'  va_start(args, {names[-1]});']
        if ret == 'void':
            lines += [f'  service({args});', '  va_end(args);']
        else:
            lines += [f'  {ret} result = service({args});', '  va_end(args);', '  return result;']
    else:
        lines.append(f'  {"return " if ret != "void" else ""}service({args});')
    lines.append('}')
    bodies.append('\n'.join(lines))

(root / 'front/host_calls/host_calls.h').write_text(
    '/* Host calls: one named routine per numbered host service. Each marks its service\n'
    '   table as used and hands its arguments, unchanged and in order, to routine N of\n'
    '   table T; substitution arguments travel as a va_list.\n'
    '   Written by tools/gen_host_calls.py from platform/host_services.h. */\n'
    '#ifndef VEK_FRONT_HOST_CALLS_H\n#define VEK_FRONT_HOST_CALLS_H\n\n'
    '#include "platform/host_services.h"\n\n' + '\n'.join(decls) + '\n\n#endif\n')
(root / 'front/host_calls/host_calls.cpp').write_text(
    '/* Host calls: the only road by which the procedure reaches numbered host services.\n'
    '   No routine inspects, adds or drops an argument.\n'
    '   Written by tools/gen_host_calls.py from platform/host_services.h. */\n'
    '#include "front/host_calls/host_calls.h"\n\n#include <cstdarg>\n\n#include "front/host_calls/module_globals.h"\n\n'
    + '\n\n'.join(bodies) + '\n')
