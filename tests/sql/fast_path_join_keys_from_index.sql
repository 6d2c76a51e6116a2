-- Groups of a join whose other table gives only its join key: that table's keys are read from
-- an index's entries, its records never; a code twice among the guests counts its stays twice,
-- a null code or one no stay has counts none.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (code varchar(10), name varchar(40), country varchar(10));
insert into guests select 'G' || (a.d * 10 + b.d), 'Guest ' || b.d, 'C' || a.d from digits a, digits b;
insert into guests values ('G7', 'Twice', 'C0'), (null, 'Nobody', 'C1'), ('X1', 'No stays', 'C2');
create index bycode on guests (code);
create table stays (id integer, guest varchar(10), departure date, total integer, cancelled varchar(5));
insert into stays select a.d * 100 + b.d * 10 + c.d, 'G' || (b.d * 10 + c.d), cast('2020-01-15' as date) + a.d * 130 + c.d, a.d * 10 + c.d, case when c.d = 3 then 'True' else 'False' end from digits a, digits b, digits c;
insert into stays values (1000, 'G999', cast('2021-02-02' as date), 5, 'False'), (1001, null, cast('2021-02-02' as date), 7, 'False');
-- By month (1 to 12), by year, and by year plus 10000 where a condition on the other table
-- narrows its rows (its records are read then).
select extract(year from departure) as v, count(*) as n, sum(total) as total, min(total) as least, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where cancelled = 'False' group by v
union all
select extract(month from departure) as v, count(*) as n, sum(total) as total, min(total) as least, max(stays.id) as last_stay from stays inner join guests on guests.code = stays.guest group by v
union all
select extract(year from departure) + 10000 as v, count(*) as n, sum(total) as total, min(total) as least, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where country = 'C0' group by v;
