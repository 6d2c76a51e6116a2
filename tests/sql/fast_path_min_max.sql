-- The least and greatest values of indexed columns, read from the ends of their indexes.
create table stays (id integer, price integer, arrival date, primary key (id));
create index byprice on stays (price);
create index byarrival on stays (arrival desc);
insert into stays values (1, 30, '2026-03-01'), (2, 10, null), (3, null, '2025-12-31'),
  (4, 50, '2026-01-15'), (5, 10, '2026-07-04');
select min(price) as low, max(price) as high, min(arrival) as first_arrival, max(arrival) as last_arrival, max(id) as last_id from stays
