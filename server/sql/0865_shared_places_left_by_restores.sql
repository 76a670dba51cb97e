-- Lists that a restore from the activity feed left with two shots on one
-- place and one number (before 0864) kept them until a member's next
-- reorder or insert settled the project: every call sheet, schedule and
-- export made meanwhile printed both. They are settled once here.
--
-- app_private.settle_shot_places(projects) places the shots of each given
-- project (every project when none are given) that has shots sharing an
-- order, as settle_shot_order does (0761, 0778): 1..n in the order (order,
-- updated_at, id), an automatic number following its shot's place, a
-- number written by hand staying. The rows keep their updated_at and their
-- field change times, and no activity is recorded: the repair is nobody's
-- edit. Answer: the number of shots moved.

create function app_private.settle_shot_places(p_project_ids uuid[] default null)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_moved integer;
  v_total integer := 0;
begin
  perform set_config('session_replication_role', 'replica', true);
  for v_project in
    select distinct s.project_id
      from public.shots s
     where p_project_ids is null or s.project_id = any (p_project_ids)
     group by s.project_id, s."order"
    having count(*) > 1
     order by s.project_id
  loop
    perform pg_advisory_xact_lock(hashtextextended('settle-shot-order:' || v_project::text, 0));
    perform 1 from public.shots s where s.project_id = v_project order by s.id for update;
    with placed as (
      select s.id, s."order" as was,
             (row_number() over (order by s."order", s.updated_at, s.id))::integer as place
        from public.shots s
       where s.project_id = v_project)
    update public.shots s
       set "order" = p.place,
           shot_number = case when s.shot_number = app_private.auto_shot_number(p.was)
                              then app_private.auto_shot_number(p.place) else s.shot_number end
      from placed p
     where s.id = p.id and p.place <> p.was;
    get diagnostics v_moved = row_count;
    v_total := v_total + v_moved;
  end loop;
  perform set_config('session_replication_role', 'origin', true);
  return v_total;
end;
$$;

revoke execute on function app_private.settle_shot_places(uuid[]) from public;

select app_private.settle_shot_places();
