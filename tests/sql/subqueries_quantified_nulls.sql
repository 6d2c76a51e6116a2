-- ANY and ALL compare two-valued: a null in the set, or on the left, is lower than every value
-- and equal to another null.
create table rates (id integer, v integer);
create table probes (id integer, x integer);
insert into rates (id, v) values (1, 10), (2, null);
insert into probes (id, x) values (1, 5), (2, 10), (3, 20), (4, null);
select id,
  case when x > any (select v from rates) then 'T' else 'F' end as gt_any,
  case when x < all (select v from rates) then 'T' else 'F' end as lt_all,
  case when x >= all (select v from rates) then 'T' else 'F' end as ge_all,
  case when x = any (select v from rates) then 'T' else 'F' end as eq_any,
  case when x <> all (select v from rates) then 'T' else 'F' end as ne_all
from probes order by id
