import { describe, expect, it } from 'vitest';
import { buchungsMinuten } from './Buchungen';

describe('booking minutes as entered', () => {
  it.each<['auszahlung' | 'korrektur', string, number | null]>([
    // Paid-out hours always leave the account, whichever sign was typed.
    ['auszahlung', '10:00', -600],
    ['auszahlung', '-1:30', -90],
    ['korrektur', '1:30', 90],
    ['korrektur', '-0:45', -45],
    ['korrektur', '0', null],
    ['auszahlung', '1:75', null],
    ['korrektur', 'zehn', null],
  ])('%s %s', (art, eingabe, minuten) => {
    expect(buchungsMinuten(art, eingabe)).toBe(minuten);
  });
});
