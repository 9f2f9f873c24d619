// The interface's lint rules, run by `npm run lint` (and so by the test
// command). Besides the usual TypeScript and React-hooks checks, the
// `tillwise/layers` rule keeps the folders importing only downward:
//
//   data          imports nothing above it
//   services      data
//   sync          data (the sync path never imports the record services)
//   shell/store   data, services, sync
//   components    data (not the bridge or SQL; row types are fine), other components
//   screens/<p>   data (not the bridge or SQL; row types are fine), services, sync, shell/store,
//                 components and its own page folder; never another page
//   shell         everything above, and it is the only importer of screens
//
// Test files may also use the test support and the record services (to set
// up records) and are otherwise held to their folder's rule.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import tseslint from 'typescript-eslint';

const root = path.dirname(fileURLToPath(import.meta.url));

/** The layer of a file under ui/, e.g. "sync", "shell/store", "screens/pos"; null outside the source folders. */
function layerOf(file) {
  const parts = path.relative(root, file).split(path.sep);
  if (parts[0] === '..' || parts.length < 2) return parts.length === 1 ? 'root' : null;
  if (parts[0] === 'shell' && parts[1] === 'store') return 'shell/store';
  if (parts[0] === 'screens') return parts.length > 2 ? `screens/${parts[1]}` : 'screens';
  return parts[0];
}

/** Data modules that screens and components must not reach: the host bridge and SQL. */
const HOST_AND_SQL = new Set(['data/bridge', 'data/connection', 'data/database', 'data/bulkInsert']);

const ALLOWED = {
  data: ['data'],
  services: ['data', 'services'],
  sync: ['data', 'sync'],
  'shell/store': ['data', 'services', 'sync', 'shell/store'],
  components: ['data', 'components'],
  shell: ['data', 'services', 'sync', 'shell/store', 'shell', 'components', 'screens/*'],
  root: ['shell'],
};

function allowed(from, to, isTest) {
  if (isTest && (to === 'test-support' || to === 'services' || to === 'data')) return true;
  if (from.startsWith('screens/')) {
    return to === from || ['data', 'services', 'sync', 'shell/store', 'components'].includes(to);
  }
  const list = ALLOWED[from];
  if (!list) return true;
  return list.some((entry) => entry === to || (entry === 'screens/*' && to.startsWith('screens/')));
}

const layers = {
  meta: {
    type: 'problem',
    docs: { description: 'Folders import only downward; screens never import each other, the bridge or SQL.' },
    schema: [],
    messages: {
      upward: '{{from}} may not import {{to}} ({{source}}): layers import only downward (see eslint.config.js).',
      hostOrSql: '{{from}} may not import {{source}}: the host bridge and SQL stay below the services.',
    },
  },
  create(context) {
    const file = context.filename;
    const from = layerOf(file);
    if (from === null || from === 'test-support' || from === 'bench' || from === 'journeys') return {};
    if (/[/\\]bench[/\\]/.test(file)) return {};
    const isTest = /\.test\.tsx?$/.test(file);
    const check = (node, source, typeOnly = false) => {
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = path.resolve(path.dirname(file), source);
      const to = layerOf(target);
      if (to === null) return;
      const module = path.relative(root, target).split(path.sep).join('/').replace(/\.(tsx?|js)$/, '');
      const needsService = from.startsWith('screens') || from === 'components';
      // The row types of data/database name no SQL; the bridge stays out even as a type.
      const sqlReach = HOST_AND_SQL.has(module) && !(typeOnly && module === 'data/database');
      if ((needsService && sqlReach) || (from === 'shell' && module === 'data/bridge')) {
        context.report({ node, messageId: 'hostOrSql', data: { from, source } });
      } else if (!allowed(from, to, isTest)) {
        context.report({ node, messageId: 'upward', data: { from, to, source } });
      }
    };
    return {
      ImportDeclaration: (node) =>
        check(node, node.source.value, node.importKind === 'type' || (node.specifiers.length > 0 && node.specifiers.every((s) => s.importKind === 'type'))),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value),
      ExportAllDeclaration: (node) => check(node, node.source.value),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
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
