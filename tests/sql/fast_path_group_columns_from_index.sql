-- Counted groups of a join by a column of the table that is not counted: that table's join keys
-- and group column are read from index entries, its records never; from one index holding both,
-- or from two, paired by record ID. A code twice among the guests counts its stays twice, a null
-- country is a group of its own, and two countries the collation does not tell apart are left
-- to the join, which shows the one its rows give.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (code varchar(10), country varchar(20), town varchar(20), phone varchar(10));
insert into guests select 'G' || (a.d * 10 + b.d), 'C' || (b.d - b.d / 4 * 4), 'T' || a.d, '555' from digits a, digits b;
insert into guests values ('G7', 'C9', null, 'twice'), ('G8', null, 'T9', 'no country'), (null, 'C1', 'T1', 'no code'), ('X1', 'C8', 'T8', 'no stays');
create index bycode on guests (code);
create index bycountry on guests (country);
create index bycodetown on guests (town, code);
create table stays (id integer, guest varchar(10), total integer);
insert into stays select a.d * 100 + b.d * 10 + c.d, 'G' || (b.d * 10 + c.d), a.d from digits a, digits b, digits c;
insert into stays values (1000, 'G999', 5), (1001, null, 7), (1002, 'G7', 1);
create index byguest on stays (guest);
-- Regions: long names an index entry cuts (read from their records), and two names the
-- collation alone makes equal, a soft hyphen in one of them.
create table visitors (code varchar(10), region widestring(40));
insert into visitors select code, case when country = 'C0' then 'Netherlands Antilles North' when code = 'G2' or code = 'G3' then 'YZ' when code >= 'G10' and code < 'G2' then 'Y­Z' else 'Far' end from guests;
create index byvisitor on visitors (code);
create index byregion on visitors (region);
-- By country (two indexes paired), by town (one index holding both), with the stays' sums.
select 'C ' || country as v, count(*) as n, sum(total) as total from stays inner join guests on stays.guest = guests.code group by country
union all
select 'T ' || town as v, count(*) as n, max(total) as total from stays inner join guests on guests.code = stays.guest group by town
union all
select 'R ' || region as v, count(*) as n, min(total) as total from stays inner join visitors on stays.guest = visitors.code group by region;
