-- A client sends a shot deletion again, with the same p_deleted_at (when the
-- user deleted it there), until it has the backend's answer. When the first
-- call was carried out but its answer never arrived, and another member
-- restored the shot from the activity feed in between, the repeated call
-- deleted the restored shot once more: the restore was undone for everyone,
-- and the member who restored it was told their change had not been kept.
--
-- delete_shot now notes p_deleted_at in the entry of the deletion it carries
-- out ("requested_at"). A call whose deletion of the shot is noted there
-- already (the same caller, the same p_deleted_at) has been carried out: the
-- shot found now came back after it and stays. Otherwise as in 0272.

create or replace function public.delete_shot(p_id uuid, p_deleted_at timestamptz default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_overridden jsonb := '[]'::jsonb;
  v_meta jsonb := '{}'::jsonb;
begin
  perform app_private.require_signed_in();
  select s.project_id into v_project from public.shots s where s.id = p_id;
  if not found or app_private.project_level(v_project) < 0 then
    return;
  end if;
  perform app_private.require_shot_rights(v_project, 2, 'deleting shots');
  if p_deleted_at is not null then
    if exists (select 1 from public.activity_events e
                where e.entity_id = p_id and e.kind = 'shot.deleted' and e.actor_id = auth.uid()
                  and jsonb_typeof(e.metadata -> 'requested_at') = 'string'
                  and (e.metadata ->> 'requested_at')::timestamptz = p_deleted_at) then
      return;
    end if;
    select coalesce(jsonb_agg(distinct e.actor_id), '[]'::jsonb) into v_overridden
      from public.activity_events e
     where e.entity_id = p_id and e.kind in ('shot.created', 'shot.updated', 'shot.status_updated')
       and e.created_at > p_deleted_at and e.actor_id is not null and e.actor_id is distinct from auth.uid();
    v_meta := jsonb_build_object('requested_at', p_deleted_at);
  end if;
  delete from public.shots s where s.id = p_id;
  if jsonb_array_length(v_overridden) > 0 then
    v_meta := v_meta || jsonb_build_object('overridden', v_overridden);
  end if;
  if v_meta <> '{}'::jsonb then
    -- The event the deletion just recorded (same transaction, same time).
    update public.activity_events e
       set metadata = e.metadata || v_meta
     where e.entity_id = p_id and e.kind = 'shot.deleted' and e.created_at = now();
  end if;
end;
$$;

revoke execute on function public.delete_shot(uuid, timestamptz) from public, anon;
grant execute on function public.delete_shot(uuid, timestamptz) to authenticated, service_role;
