-- Groups of joins whose summed keys are found by their bytes in a table that grows many times
-- over: two thousand guest codes (a few null, some twice among the guests, some with no guest),
-- whole-number keys, keys of two columns, and a key equal to another only by the collation (a
-- soft hyphen it ignores) met after the hashed ones, which then go to the ordered map.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (id integer, code widestring(12), region varchar(4), country varchar(10));
insert into guests select a.d * 100 + b.d * 10 + c.d, 'G' || (a.d * 100 + b.d * 10 + c.d), 'R' || (c.d / 5), 'C' || (a.d * 100 + b.d * 10 + c.d - (a.d * 100 + b.d * 10 + c.d) / 7 * 7) from digits a, digits b, digits c;
insert into guests values (2000, 'G7', 'R1', 'C9'), (2001, null, 'R0', 'C8'), (2002, 'X1', 'R0', 'C8');
create table stays (id integer, guest widestring(12), gid integer, region varchar(4), total integer);
insert into stays select a.d * 1000 + b.d * 100 + c.d * 10 + e.d, 'G' || (b.d * 137 + c.d * 11 + e.d), b.d * 137 + c.d * 11 + e.d, 'R' || (e.d / 5), a.d + e.d from digits a, digits b, digits c, digits e;
insert into stays values (10000, null, null, 'R0', 5), (10001, 'G7', 7, null, 3);
create table softstays (guest widestring(12), total integer);
insert into softstays select guest, total from stays;
insert into softstays values ('G­12', 1000);
select 'T' || country as v, count(*) as n, sum(total) as s from stays inner join guests on stays.guest = guests.code group by country
union all
select 'W' || country as v, count(*) as n, sum(total) as s from stays inner join guests on stays.gid = guests.id group by country
union all
select 'P' || country as v, count(*) as n, sum(total) as s from stays inner join guests on stays.guest = guests.code and stays.region = guests.region group by country
union all
select 'S' || country as v, count(*) as n, sum(total) as s from softstays inner join guests on softstays.guest = guests.code group by country;
