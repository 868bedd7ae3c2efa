import { describe, expect, it } from 'vitest';
import { claimedSeat, kIncompleteClaimText } from '../../src/household';

const url = 'https://household.example';

describe('the seat a claim hands over', () => {
  it.each([
    ['a whole answer', { seatId: 's1', deviceToken: 't1', gardenName: 'The Parks' }, { seat_id: 's1', device_token: 't1', garden_name: 'The Parks' }],
    ['no household name', { seatId: 's1', deviceToken: 't1' }, { seat_id: 's1', device_token: 't1', garden_name: '' }],
    ['a household name that is not text', { seatId: 's1', deviceToken: 't1', gardenName: 7 }, { seat_id: 's1', device_token: 't1', garden_name: '' }],
  ])('%s makes a seat', (_, answer, seat) => {
    expect(claimedSeat(answer, url)).toEqual({ convex_url: url, ...seat });
  });

  it.each([
    ['no ids', { gardenName: 'The Parks' }],
    ['no device token', { seatId: 's1' }],
    ['a blank seat id', { seatId: '  ', deviceToken: 't1' }],
    ['ids that are not text', { seatId: { id: 's1' }, deviceToken: 42 }],
    ['null', null],
    ['a text', 's1'],
  ])('%s makes none', (_, answer) => {
    expect(() => claimedSeat(answer, url)).toThrow(kIncompleteClaimText);
  });
});
