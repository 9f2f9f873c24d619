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
    ['state/slices/x.ts', "import { syncEngine } from '../../sync/syncService';", true],
    ['state/slices/x.ts', "import { PosPage } from '../../screens/pos/PosPage';", false],
    ['state/actions/x.ts', "import { printHtml } from '../../data/printing';", true],
    ['state/x.ts', "import { App } from '../shell/App';", false],
    ['shell/frame/x.ts', "import { PosPage } from '../../screens/pos/PosPage';", true],
    ['shell/frame/x.ts', "import { invoke } from '../../data/bridge';", false],
    ['shell/frame/x.ts', "import { syncEngine } from '../../sync/syncService';", false],
    ['shell/frame/x.ts', "import type { SyncStatus } from '../../sync/syncService';", true],
    ['shell/frame/x.ts', "import { forgetToken } from '../../data/credentials';", false],
    ['screens/pos/x.ts', "import { store } from '../../state';", true],
    ['screens/pos/x.ts', "import { cartTotals } from '../../domain/cart';", true],
    ['screens/pos/x.ts', "import { local } from './local';", true],
    ['screens/pos/parts/x.ts', "import { local } from '../local';", true],
    ['screens/pos/x.ts', "import { total } from '../checkout/rules';", false],
    ['screens/pos/x.ts', "import { App } from '../../shell/App';", false],
    ['screens/pos/x.ts', "import { invoke } from '../../data/bridge';", false],
    ['screens/pos/x.ts', "import { getDatabase } from '../../data/connection';", false],
    ['screens/pos/x.ts', "import { printHtml } from '../../data/printing';", false],
    ['screens/pos/x.ts', "import { storeToken } from '../../data/credentials';", false],
    ['screens/pos/x.ts', "import { backupNow } from '../../data/backup';", false],
    ['screens/pos/x.ts', "import type { BackupInfo } from '../../data/backup';", true],
    ['screens/pos/x.ts', "import type { Row } from '../../data/database';", true],
    ['screens/pos/x.ts', "import { formatMoney } from '../../data/money';", true],
    ['screens/pos/x.ts', "import { ProductService } from '../../services/productService';", false],
    ['screens/pos/x.ts', "import type { CatalogueItem } from '../../services/productService';", true],
    ['screens/pos/x.ts', "import { syncEngine } from '../../sync/syncService';", false],
    ['screens/pos/x.ts', "import { ApiService } from '../../sync/apiService';", false],
    ['screens/pos/x.test.ts', "import { syncEngine } from '../../sync/syncService';", true],
    ['screens/x.ts', "import { formatMoney } from '../data/money';", false],
    ['domain/x.ts', "import { store } from '../state';", false],
    ['domain/x.ts', "import type { CatalogueItem } from '../services/productService';", true],
    ['components/x.ts', "import { ProductService } from '../services/productService';", false],
    ['components/x.ts', "import { formatMoney } from '../data/money';", true],
    ['components/x.ts', "import { cartTotals } from '../domain/cart';", true],
    ['components/x.ts', "import { store } from '../state';", false],
    ['features/x.ts', "import { formatMoney } from '../data/money';", false],
    ['state/x.ts', "import { thing } from '../features/thing';", false],
    ['features/x.ts', "export const nothing = 0;", false],
    ['sync/x.ts', "import axios from 'axios';", false],
    ['state/x.ts', "import axios from 'axios';", false],
    ['sync/apiService.ts', "import axios from 'axios';", true],
  ])('%s: %s → allowed %s', async (file, source, ok) => {
    const errors = await layerErrors(file, source);
    expect(errors.length === 0).toBe(ok);
  });
});
