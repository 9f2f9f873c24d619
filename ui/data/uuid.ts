/** Version-4 UUID texts that key every record created on the till. */

/**
 * A new 36-character lower-case version-4 UUID, e.g.
 * "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c": the 15th character is always "4",
 * the 20th one of "8", "9", "a", "b".
 */
export function newUuid(): string {
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
    const r = Math.floor(Math.random() * 16);
    const v = c === 'x' ? r : (r & 0x3) | 0x8;
    return v.toString(16);
  });
}
