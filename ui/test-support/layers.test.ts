// @vitest-environment node
/** The import-boundary rule of eslint.config.js, run through ESLint itself on small sources placed in each folder. */
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const eslint = new ESLint({ cwd: ui });

async function layerErrors(file: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(`${source}\nexport const probe = 1;\n`, { filePath: path.join(ui, file) });
  return result.messages.filter((m) => m.ruleId === 'tillwise/layers').map((m) => m.message);
}

describe('folders import only downward', () => {
  it.each([
    ['data/x.ts', "import { ApiService } from '../sync/apiService';", false],
    ['data/x.ts', "import { getDatabase } from './connection';", true],
    ['services/x.ts', "import { getDatabase } from '../data/connection';", true],
    ['services/x.ts', "import { syncEngine } from '../sync/syncService';", false],
    ['sync/x.ts', "import { CustomerService } from '../services/customerService';", false],
    ['sync/merge/x.ts', "import { runSerialized } from '../../data/connection';", true],
    ['sync/x.test.ts', "import { TransactionService } from '../services/transactionService';", true],
    ['shell/store/slices/x.ts', "import { syncEngine } from '../../../sync/syncService';", true],
    ['shell/store/slices/x.ts', "import { PosPage } from '../../../screens/pos/PosPage';", false],
    ['shell/frame/x.ts', "import { PosPage } from '../../screens/pos/PosPage';", true],
    ['shell/frame/x.ts', "import { invoke } from '../../data/bridge';", false],
    ['screens/pos/x.ts', "import { store } from '../../shell/store';", true],
    ['screens/pos/x.ts', "import { cartRules } from './cartRules';", true],
    ['screens/pos/parts/x.ts', "import { cartRules } from '../cartRules';", true],
    ['screens/pos/x.ts', "import { total } from '../checkout/rules';", false],
    ['screens/pos/x.ts', "import { App } from '../../shell/App';", false],
    ['screens/pos/x.ts', "import { invoke } from '../../data/bridge';", false],
    ['screens/pos/x.ts', "import { getDatabase } from '../../data/connection';", false],
    ['screens/pos/x.ts', "import type { Row } from '../../data/database';", true],
    ['screens/pos/x.ts', "import { formatMoney } from '../../data/money';", true],
    ['components/x.ts', "import { ProductService } from '../services/productService';", false],
    ['components/x.ts', "import { formatMoney } from '../data/money';", true],
  ])('%s: %s → allowed %s', async (file, source, ok) => {
    const errors = await layerErrors(file, source);
    expect(errors.length === 0).toBe(ok);
  });
});
