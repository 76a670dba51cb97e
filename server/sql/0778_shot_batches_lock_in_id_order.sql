-- Two shot batches that touch the same shots in opposite orders (one member
-- reorders shots 1 and 2 while another's batch holds 2 before 1) locked
-- each shot as they reached its change: each held one shot and waited for
-- the other's, and the database broke the tie by failing one change with
-- "deadlock detected" (40P01), which its device showed as a failed push.
--
-- push_shots now locks the existing shots of all its changes first, in the
-- order of their ids (only those of projects where the caller may change at
-- least a shot's status; others fail in their change as before), and then
-- carries out the changes in the order sent, as before. Two batches
-- therefore wait for each other at their first common shot instead. The
-- changes themselves are those of 0441; its procedure goes on as
-- app_private.push_shot_changes.

alter function public.push_shots(jsonb) rename to push_shot_changes;
alter function public.push_shot_changes(jsonb) set schema app_private;
revoke execute on function app_private.push_shot_changes(jsonb) from public, anon, authenticated, service_role;

create function public.push_shots(p_changes jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform app_private.require_signed_in();
  if jsonb_typeof(p_changes) = 'array' and jsonb_array_length(p_changes) <= 500 then
    perform 1
       from public.shots s
      where s.id in (select app_private.try_uuid(coalesce(e.value ->> 'p_id', e.value ->> 'shot_id'))
                       from jsonb_array_elements(p_changes) e
                      where jsonb_typeof(e.value) = 'object')
        and app_private.project_level(s.project_id) >= 1
      order by s.id
        for update of s;
  end if;
  return app_private.push_shot_changes(p_changes);
end;
$$;

revoke execute on function public.push_shots(jsonb) from public, anon;
grant execute on function public.push_shots(jsonb) to authenticated, service_role;

-- settle_shot_order wrote the moved shots in the order the database
-- happened to read them, while a shot batch locks its shots in the order of
-- their ids (above): a batch holding one shot of a project and waiting for a
-- second that the settlement had just written, while the settlement waited
-- for the first, ended with one of them failing as "deadlock detected"
-- (40P01): the member's reorder or the settlement.
--
-- The settlement now locks the project's shots in the order of their ids
-- before it places them. Otherwise as in 0761.

create or replace function public.settle_shot_order(p_project_id uuid)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_moved integer := 0;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'ordering shots');
  -- One settlement of a project at a time; each sees the writes committed
  -- before it.
  perform pg_advisory_xact_lock(hashtextextended('settle-shot-order:' || p_project_id::text, 0));
  if not exists (select 1 from public.shots s where s.project_id = p_project_id
                  group by s."order" having count(*) > 1) then
    return 0;
  end if;
  perform 1 from public.shots s where s.project_id = p_project_id order by s.id for update;
  perform set_config('korvana.settling_shot_order', 'on', true);
  with placed as (
    select s.id, s."order" as was,
           (row_number() over (order by s."order", s.updated_at, s.id))::integer as place
      from public.shots s
     where s.project_id = p_project_id)
  update public.shots s
     set "order" = p.place,
         shot_number = case when s.shot_number = app_private.auto_shot_number(p.was)
                            then app_private.auto_shot_number(p.place) else s.shot_number end
    from placed p
   where s.id = p.id and p.place <> p.was;
  get diagnostics v_moved = row_count;
  perform set_config('korvana.settling_shot_order', '', true);
  return v_moved;
end;
$$;

revoke execute on function public.settle_shot_order(uuid) from public, anon;
grant execute on function public.settle_shot_order(uuid) to authenticated, service_role;
