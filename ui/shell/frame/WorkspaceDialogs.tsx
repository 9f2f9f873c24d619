/**
 * The windows that open over any page of the workspace. Each page that owns
 * such a window adds one line here (the receipt window, the payment receipt
 * window, the customer registration); the window itself reads the store to
 * know whether it is open.
 */
import { RegistrationDialog } from '../../screens/customers/RegistrationDialog';
import { PaymentReceiptWindow } from '../../screens/receipts/PaymentReceiptWindow';
import { ReceiptWindow } from '../../screens/receipts/ReceiptWindow';
import { SignOutShiftQuestion } from '../../screens/shifts/SignOutShiftQuestion';

export function WorkspaceDialogs() {
  return (
    <>
      <RegistrationDialog />
      <ReceiptWindow />
      <PaymentReceiptWindow />
      <SignOutShiftQuestion />
    </>
  );
}
