// The interface's lint rules, run by `npm run lint` (and so by the test
// command). Besides the usual TypeScript and React-hooks checks, the
// `tillwise/layers` rule keeps the folders importing only downward:
//
//   data          imports nothing above it
//   services      data
//   sync          data (the sync path never imports the record services)
//   domain        data, services (pure vocabulary and maths: cart lines, totals, payment rules)
//   state         data, services, sync, domain: the store, its actions and the session
//   components    data (no host module), domain, other components
//   screens/<p>   data (no host module), domain, state, components and its own page folder;
//                 the record services and the sync engine as types only; never another page
//   shell         data (no host module), domain, state, components, shell, and it is the only
//                 importer of screens; the record services and the sync engine as types only
//
// A folder the rule does not know is refused (its files may import nothing
// from the source folders, and nothing may import it), and so is a file
// directly in screens/. The host modules (the bridge, SQL, printing, the
// credential store, backups) are reached from the state floor and below
// only; axios only from the cloud client.
//
// Test files may also use the test support, the record services, data and
// the sync engine (to set up records and watch the engine) and are
// otherwise held to their folder's rule.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import tseslint from 'typescript-eslint';

const root = path.dirname(fileURLToPath(import.meta.url));

/** Source folders whose files the rule knows; anything else under ui/ is refused. */
const KNOWN = new Set(['data', 'services', 'sync', 'domain', 'state', 'components', 'shell', 'screens', 'test-support', 'bench', 'journeys']);

/** The layer of a file under ui/, e.g. "sync", "state", "screens/pos"; "root" for ui/*; null outside ui/ or in an unknown folder's place ("unknown:<name>"). */
function layerOf(file) {
  const parts = path.relative(root, file).split(path.sep);
  if (parts[0] === '..') return null;
  if (parts[0] === 'node_modules') return null;
  // A folder's own index ("../state", "..") belongs to the folder.
  if (parts.length === 1) return KNOWN.has(parts[0]) || ALLOWED[parts[0]] ? parts[0] : 'root';
  if (!KNOWN.has(parts[0])) return `unknown:${parts[0]}`;
  if (parts[0] === 'screens') return parts.length > 2 ? `screens/${parts[1]}` : 'screens';
  return parts[0];
}

/** Data modules that reach the host: only the state floor and below may import them. */
const HOST_MODULES = new Set([
  'data/bridge',
  'data/connection',
  'data/database',
  'data/bulkInsert',
  'data/printing',
  'data/credentials',
  'data/backup',
  'data/tillFile',
  'data/pinHash',
]);

const ALLOWED = {
  data: ['data'],
  services: ['data', 'services'],
  sync: ['data', 'sync'],
  domain: ['data', 'services', 'domain'],
  state: ['data', 'services', 'sync', 'domain', 'state'],
  components: ['data', 'domain', 'components'],
  shell: ['data', 'domain', 'state', 'shell', 'components', 'screens/*'],
  root: ['shell'],
};

/** Floors whose files may import the services and the sync engine as types only. */
const TYPES_ONLY = ['services', 'sync'];

function allowed(from, to, isTest, typeOnly) {
  if (isTest && ['test-support', 'services', 'data', 'sync'].includes(to)) return true;
  if (from.startsWith('screens/')) {
    if (to === from || ['data', 'domain', 'state', 'components'].includes(to)) return true;
    return typeOnly && TYPES_ONLY.includes(to);
  }
  const list = ALLOWED[from];
  if (!list) return false;
  if (from === 'shell' && typeOnly && TYPES_ONLY.includes(to)) return true;
  return list.some((entry) => entry === to || (entry === 'screens/*' && to.startsWith('screens/')));
}

const layers = {
  meta: {
    type: 'problem',
    docs: { description: 'Folders import only downward; screens never import each other or the host modules; unknown folders are refused.' },
    schema: [],
    messages: {
      upward: '{{from}} may not import {{to}} ({{source}}): layers import only downward (see eslint.config.js).',
      host: '{{from}} may not import {{source}}: the host modules (bridge, SQL, printing, credentials, backups) are reached through the store.',
      unknown: 'The folder {{folder}} is not one the layer rule knows ({{source}}): add it to eslint.config.js with its place among the floors.',
      axios: '{{from}} may not import axios: the cloud is reached only through the cloud client (sync/apiService.ts).',
    },
  },
  create(context) {
    const file = context.filename;
    const from = layerOf(file);
    if (from === null || from === 'test-support' || from === 'bench' || from === 'journeys') return {};
    if (/[/\\]bench[/\\]/.test(file)) return {};
    const isTest = /\.test\.tsx?$/.test(file);
    const check = (node, source, typeOnly = false) => {
      if (typeof source !== 'string') return;
      if (source === 'axios' && path.relative(root, file).split(path.sep).join('/') !== 'sync/apiService.ts' && !isTest) {
        context.report({ node, messageId: 'axios', data: { from } });
        return;
      }
      if (!source.startsWith('.')) return;
      const target = path.resolve(path.dirname(file), source);
      const to = layerOf(target);
      if (to === null) return;
      if (from.startsWith('unknown:') || to.startsWith('unknown:')) {
        context.report({ node, messageId: 'unknown', data: { folder: (from.startsWith('unknown:') ? from : to).slice(8), source } });
        return;
      }
      const module = path.relative(root, target).split(path.sep).join('/').replace(/\.(tsx?|js)$/, '');
      const aboveHost = ['components', 'shell', 'root'].includes(from) || from.startsWith('screens');
      // The row types of data/database and data/backup name no host call; the bridge stays out even as a type.
      const hostReach = HOST_MODULES.has(module) && !(typeOnly && (module === 'data/database' || module === 'data/backup'));
      if (aboveHost && hostReach && !isTest) {
        context.report({ node, messageId: 'host', data: { from, source } });
      } else if (!allowed(from, to, isTest, typeOnly)) {
        context.report({ node, messageId: 'upward', data: { from, to, source } });
      }
    };
    const typeOnlyImport = (node) =>
      node.importKind === 'type' || (node.specifiers.length > 0 && node.specifiers.every((s) => s.importKind === 'type'));
    return {
      ImportDeclaration: (node) => check(node, node.source.value, typeOnlyImport(node)),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value, node.exportKind === 'type'),
      ExportAllDeclaration: (node) => check(node, node.source.value, node.exportKind === 'type'),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
      Program: (node) => {
        if (from === 'screens' || from.startsWith('unknown:')) {
          context.report({ node, messageId: 'unknown', data: { folder: from === 'screens' ? 'screens (a file outside a page folder)' : from.slice(8), source: file } });
        }
      },
    };
  },
};

export default tseslint.config(
  { ignores: ['node_modules/**', 'dist/**', 'public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks, tillwise: { rules: { layers } } },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'tillwise/layers': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Tests, benchmarks and the test support read loosely typed answers and run in Node.
    files: ['**/*.test.{ts,tsx}', '**/*.perf.ts', 'test-support/**', 'bench/**', '**/bench/**', '*.config.{ts,js}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      '@typescript-eslint/no-explicit-any': 'off',
      // `useTill()` and friends register test hooks; they are not React hooks.
      'react-hooks/rules-of-hooks': 'off',
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
