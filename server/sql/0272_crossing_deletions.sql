-- Deletions that cross edits. A shot deleted while the deleting client was
-- offline is deleted when it comes back, also when someone edited the shot
-- meanwhile; the deletion stands (and stays restorable through restore_shot
-- from its activity event), but never silently: delete_shot takes the time
-- of the deletion on the client (p_deleted_at), and the activity event of
-- the deletion names in "overridden" the members whose edits after that
-- time the deletion threw away, so that their clients tell them.

drop function public.delete_shot(uuid);

-- Deletes one shot; editors and above. An id that the backend does not hold,
-- or that the caller cannot see, is already gone for the caller: success.
create function public.delete_shot(p_id uuid, p_deleted_at timestamptz default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_overridden jsonb := '[]'::jsonb;
begin
  perform app_private.require_signed_in();
  select s.project_id into v_project from public.shots s where s.id = p_id;
  if not found or app_private.project_level(v_project) < 0 then
    return;
  end if;
  perform app_private.require_shot_rights(v_project, 2, 'deleting shots');
  if p_deleted_at is not null then
    select coalesce(jsonb_agg(distinct e.actor_id), '[]'::jsonb) into v_overridden
      from public.activity_events e
     where e.entity_id = p_id and e.kind in ('shot.created', 'shot.updated', 'shot.status_updated')
       and e.created_at > p_deleted_at and e.actor_id is not null and e.actor_id is distinct from auth.uid();
  end if;
  delete from public.shots s where s.id = p_id;
  if jsonb_array_length(v_overridden) > 0 then
    -- The event the deletion just recorded (same transaction, same time).
    update public.activity_events e
       set metadata = e.metadata || jsonb_build_object('overridden', v_overridden)
     where e.entity_id = p_id and e.kind = 'shot.deleted' and e.created_at = now();
  end if;
end;
$$;

revoke execute on function public.delete_shot(uuid, timestamptz) from public, anon;
grant execute on function public.delete_shot(uuid, timestamptz) to authenticated, service_role;
