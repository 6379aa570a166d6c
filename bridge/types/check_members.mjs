// Fails when the page API's declarations (halvo-shell.d.ts) and the page API
// itself disagree on what exists: the modules, each module's members, the
// keys and values of its constant tables, which members are classes or
// functions, and every class's methods (its own and inherited ones, static
// and on instances).
//
//   node bridge/types/check_members.mjs PAGE_API_JS [OPENER_API_JS]
//
// PAGE_API_JS is the joined page API (scripts/join_modules.py's output);
// OPENER_API_JS defaults to opener/js/opener_api.js. Both are run in Node
// with `window` standing for the global object, only to read which members
// exist: nothing is called.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const here = path.dirname(fileURLToPath(import.meta.url));
const declarationsFile = path.join(here, "halvo-shell.d.ts");
const defaultOpener = path.join(here, "..", "..", "opener", "js", "opener_api.js");

// Classes whose methods must be compared; each must exist on both sides,
// so that a renamed class cannot drop out of the comparison unnoticed.
const requiredClasses = [
  "Window", "Webview", "WebviewWindow", "Menu", "Submenu", "MenuItem", "CheckMenuItem",
  "IconMenuItem", "PredefinedMenuItem", "Image", "TrayIcon", "Channel", "Resource",
];

// ---- The declarations, through the compiler's type checker.

function declared() {
  const program = ts.createProgram([declarationsFile], {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    lib: ["lib.es2022.d.ts", "lib.dom.d.ts"],
    types: [],
  });
  const problems = ts
    .getPreEmitDiagnostics(program)
    .map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  if (problems.length > 0) throw new Error(`${declarationsFile} does not compile:\n${problems.join("\n")}`);
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(declarationsFile);

  const globals = new Map();
  for (const statement of source.statements) {
    if (!ts.isVariableStatement(statement)) continue;
    for (const declaration of statement.declarationList.declarations) {
      globals.set(declaration.name.getText(source), checker.getTypeAtLocation(declaration.name));
    }
  }

  const typeOf = (symbol) => checker.getTypeOfSymbol(symbol);
  // A method, also when a mapped type such as Pick<> copies it (its
  // symbol is then a property whose declaration is the method's).
  const isMethod = (symbol) =>
    (symbol.flags & ts.SymbolFlags.Method) !== 0 ||
    (symbol.declarations ?? []).some((d) => ts.isMethodSignature(d) || ts.isMethodDeclaration(d));
  const methodsOf = (type) =>
    checker.getPropertiesOfType(type).filter(isMethod).map((s) => s.getName());

  function describe(type) {
    const constructs = type.getConstructSignatures();
    if (constructs.length > 0) {
      // The instance methods are those of the declared prototype, or of
      // what the constructor makes where no prototype is declared.
      const prototype = type.getProperty("prototype");
      const instance = prototype ? typeOf(prototype) : constructs[0].getReturnType();
      return {
        kind: "class",
        statics: methodsOf(type),
        methods: methodsOf(instance),
      };
    }
    if (type.getCallSignatures().length > 0) return { kind: "function" };
    if (type.isLiteral()) return { kind: "scalar", value: type.value };
    if (type.flags & (ts.TypeFlags.StringLike | ts.TypeFlags.NumberLike | ts.TypeFlags.BooleanLike)) {
      return { kind: "scalar", value: undefined };
    }
    const table = new Map();
    for (const property of checker.getPropertiesOfType(type)) {
      const value = typeOf(property);
      table.set(property.getName(), value.isLiteral() ? value.value : undefined);
    }
    return { kind: "value", table };
  }

  const api = globals.get("__SHELL_IIFE__");
  if (!api) throw new Error(`${declarationsFile} declares no __SHELL_IIFE__`);
  const modules = new Map();
  for (const moduleSymbol of checker.getPropertiesOfType(api)) {
    const members = new Map();
    for (const member of checker.getPropertiesOfType(typeOf(moduleSymbol))) {
      members.set(member.getName(), describe(typeOf(member)));
    }
    modules.set(moduleSymbol.getName(), members);
  }
  return { modules, globals: new Set(globals.keys()) };
}

// ---- The page API as it runs.

function methodNames(start, stop, skip) {
  const names = new Set();
  for (let object = start; object && object !== stop; object = Object.getPrototypeOf(object)) {
    for (const name of Object.getOwnPropertyNames(object)) {
      if (skip.has(name)) continue;
      const descriptor = Object.getOwnPropertyDescriptor(object, name);
      if (typeof descriptor.value === "function") names.add(name);
    }
  }
  return [...names];
}

function isClass(value) {
  return typeof value === "function" && /^class\b/.test(Function.prototype.toString.call(value));
}

function running(pageApiFile, openerFile) {
  globalThis.window = globalThis;
  vm.runInThisContext(fs.readFileSync(pageApiFile, "utf8"), { filename: pageApiFile });
  vm.runInThisContext(fs.readFileSync(openerFile, "utf8"), { filename: openerFile });
  const api = globalThis.__SHELL_IIFE__;
  if (!api || typeof api !== "object") throw new Error(`${pageApiFile} set no __SHELL_IIFE__`);
  if (globalThis.__SHELL__ !== api) throw new Error("window.__SHELL__ is not __SHELL_IIFE__");
  if (globalThis.__SHELL_PLUGIN_OPENER__ !== api.opener) {
    throw new Error("__SHELL_PLUGIN_OPENER__ is not window.__SHELL__.opener");
  }

  const modules = new Map();
  for (const moduleName of Object.getOwnPropertyNames(api)) {
    const module = api[moduleName];
    const members = new Map();
    for (const name of Object.getOwnPropertyNames(module)) {
      const value = module[name];
      if (isClass(value)) {
        members.set(name, {
          kind: "class",
          statics: methodNames(value, Function.prototype, new Set(["length", "name", "prototype"])),
          methods: methodNames(value.prototype, Object.prototype, new Set(["constructor"])),
        });
      } else if (typeof value === "function") {
        members.set(name, { kind: "function" });
      } else if (value !== null && typeof value === "object") {
        members.set(name, { kind: "value", table: new Map(Object.entries(value)) });
      } else {
        members.set(name, { kind: "scalar", value });
      }
    }
    modules.set(moduleName, members);
  }
  return modules;
}

// ---- The comparison.

function compareNames(problems, where, declaredNames, runningNames) {
  const d = new Set(declaredNames);
  const r = new Set(runningNames);
  for (const name of [...r].sort()) if (!d.has(name)) problems.push(`${where}: ${name} exists but is not declared`);
  for (const name of [...d].sort()) if (!r.has(name)) problems.push(`${where}: ${name} is declared but does not exist`);
}

function main() {
  const [pageApiFile, openerFile = defaultOpener] = process.argv.slice(2);
  if (!pageApiFile) {
    console.error("usage: node check_members.mjs PAGE_API_JS [OPENER_API_JS]");
    process.exit(2);
  }
  const types = declared();
  const actual = running(pageApiFile, openerFile);
  const problems = [];
  const counts = { modules: 0, members: 0, classes: 0, methods: 0 };

  for (const name of ["__SHELL__", "__SHELL_IIFE__", "__SHELL_PLUGIN_OPENER__", "isShell"]) {
    if (!types.globals.has(name)) problems.push(`global: ${name} is not declared`);
  }
  compareNames(problems, "window.__SHELL__", types.modules.keys(), actual.keys());

  const classesSeen = new Set();
  for (const [moduleName, runningMembers] of actual) {
    const declaredMembers = types.modules.get(moduleName);
    if (!declaredMembers) continue;
    counts.modules += 1;
    compareNames(problems, moduleName, declaredMembers.keys(), runningMembers.keys());
    for (const [memberName, run] of runningMembers) {
      const decl = declaredMembers.get(memberName);
      if (!decl) continue;
      counts.members += 1;
      const where = `${moduleName}.${memberName}`;
      if (decl.kind !== run.kind) {
        problems.push(`${where}: is a ${run.kind} but is declared as a ${decl.kind}`);
        continue;
      }
      if (run.kind === "class") {
        counts.classes += 1;
        counts.methods += run.methods.length + run.statics.length;
        classesSeen.add(memberName);
        compareNames(problems, `${where} (static)`, decl.statics, run.statics);
        compareNames(problems, `${where}.prototype`, decl.methods, run.methods);
      } else if (run.kind === "scalar") {
        if (decl.value !== undefined && decl.value !== run.value) {
          problems.push(`${where}: is ${JSON.stringify(run.value)} but is declared as ${JSON.stringify(decl.value)}`);
        }
      } else if (run.kind === "value") {
        compareNames(problems, where, decl.table.keys(), run.table.keys());
        for (const [key, value] of run.table) {
          const declaredValue = decl.table.get(key);
          if (declaredValue !== undefined && declaredValue !== value) {
            problems.push(`${where}.${key}: is ${JSON.stringify(value)} but is declared as ${JSON.stringify(declaredValue)}`);
          }
        }
      }
    }
  }
  for (const name of requiredClasses) {
    if (!classesSeen.has(name)) problems.push(`class ${name}: not found as a class on both sides`);
  }

  if (problems.length > 0) {
    console.error(`The page API's declarations and the page API disagree (${problems.length}):`);
    for (const problem of problems) console.error(`  ${problem}`);
    process.exit(1);
  }
  console.log(
    `check_members: ${counts.modules} modules, ${counts.members} members, ${counts.classes} classes ` +
      `with ${counts.methods} methods agree`,
  );
}

try {
  main();
} catch (error) {
  console.error(`check_members: ${error.message}`);
  process.exit(1);
}
