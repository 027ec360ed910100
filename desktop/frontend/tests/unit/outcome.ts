import { errorCode } from '../../src/bridge/errors';

/** "ok" for a call that succeeds, else the code its failure reads as. */
export async function outcome(call: Promise<unknown>): Promise<string> {
  try {
    await call;
    return 'ok';
  } catch (failure) {
    return errorCode(failure);
  }
}
