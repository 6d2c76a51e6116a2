-- Joins that would read a wide table in the order of its keys, under a filter that keeps many
-- of its rows and that no index range serves, while the other table's unique index finds each
-- key's partner: the wide table is read as stored and each row kept seeks its partner, whether
-- the wide table is the larger side of the join (KNOWN) or the smaller one (MANYKNOWN); where
-- the filter keeps no row (NONE), the kept rows are rather indexed, as a sample of the wide
-- table's records tells.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table widestays (id integer, guest integer, room integer, total float, paid float, flag varchar(5), note varchar(4000));
create index byguest on widestays (guest);
create table known (code integer, name varchar(20), grade integer);
create unique index byknowncode on known (code);
insert into widestays select a.d * 100 + b.d * 10 + c.d, 1200 - (a.d * 100 + b.d * 10 + c.d) - ((1200 - (a.d * 100 + b.d * 10 + c.d)) / 397) * 397, c.d - (c.d / 7) * 7, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 19) * 19) * 10, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 23) * 23) * 10, 'no', 'stay' from digits a, digits b, digits c;
insert into widestays select id + 1000, guest, room, total, paid, 'yes', 'stay again' from widestays where id < 200;
insert into widestays select id + 2000, null, room, total, paid, 'none', 'no guest' from widestays where id < 60;
insert into known select a.d * 100 + b.d * 10 + c.d, 'Guest ' || (a.d * 100 + b.d * 10 + c.d), c.d - (c.d / 4) * 4 from digits a, digits b, digits c where a.d < 4;
create table manyknown (code integer, name varchar(20), grade integer);
create unique index bymanycode on manyknown (code);
insert into manyknown select a.d * 1000 + b.d * 100 + c.d * 10 + e.d, 'Guest ' || (a.d * 1000 + b.d * 100 + c.d * 10 + e.d), e.d - (e.d / 4) * 4 from digits a, digits b, digits c, digits e where a.d < 4 and (b.d < 4 or a.d > 0);
select 'known' as side, W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > W.TOTAL and (upper(KNOWN.NAME) like '%3%' or W.ROOM = 2) union all select 'manyknown', W.ID, M.GRADE, M.NAME from MANYKNOWN M inner join WIDESTAYS W on W.GUEST = M.CODE where W.FLAG <> 'none' and (M.GRADE = 1 or W.ROOM = 2) union all select 'none', W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > W.TOTAL + 1000 and (upper(KNOWN.NAME) like '%3%' or W.ROOM = 2) order by 1, 2;
